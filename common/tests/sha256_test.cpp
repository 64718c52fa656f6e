// Tests of SHA-256: the standard's test messages and random ones (held against sha256sum) through
// the portable and the accelerated compress functions, any split of the bytes, and files read
// through the seam.
#include "common/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/support/file_faults.h"

namespace {

// Checks the digests in three ways: known messages against fixed digests, random messages against
// the sha256sum program, and files read through injected faults. digestOf feeds a message to the
// hash in chosen pieces, so the same bytes pass both through the block buffer and directly to the
// kernel. The first two groups run once for each entry of kKernels, and the accelerated entry is
// skipped where the processor or build lacks the extensions.
struct DigestCase {
    std::string message;
    const char* digest;  // from the standard's examples
};

// The accelerated kernel is kFastest on a processor with the SHA extensions; elsewhere it is skipped.
struct KernelCase {
    const char* name;
    Sha256Kernel kernel;
    // Marks the case that proves nothing without the extensions, since kFastest would then run the
    // portable code again.
    bool accelerated;
};

const KernelCase kKernels[] = {{"Portable", Sha256Kernel::kPortable, false},
                               {"Accelerated", Sha256Kernel::kFastest, true}};

void PrintTo(const KernelCase& k, std::ostream* out) { *out << k.name; }
// Prints the length only, as one of the messages is a million bytes long.
void PrintTo(const DigestCase& c, std::ostream* out) { *out << c.message.size() << " bytes"; }

bool skipWithoutExtensions(const KernelCase& k) { return k.accelerated && !sha256Accelerated(); }

constexpr const char* kNoExtensions =
    "this processor (or this build) has no SHA extensions: only the portable code runs here";

// The digest with the message handed over in pieces of the sizes given, in turn.
std::string digestOf(const std::string& message, Sha256Kernel kernel, const std::vector<std::size_t>& pieces) {
    Sha256 hash;
    sha256Start(hash, kernel);
    std::size_t at = 0;
    // The sizes repeat in turn until the message is used up, so the list must not be empty and its
    // sizes must not be 0, or the loop could not advance. An empty message goes straight to
    // sha256Finish.
    for (std::size_t turn = 0; at < message.size(); ++turn) {
        const std::size_t take = std::min(pieces[turn % pieces.size()], message.size() - at);
        sha256Add(hash, message.data() + at, take);
        at += take;
    }
    return sha256Finish(hash);
}

class Sha256Test : public ::testing::TestWithParam<std::tuple<KernelCase, DigestCase>> {};

TEST_P(Sha256Test, GivesTheKnownDigestHoweverTheBytesAreSplit) {
    const KernelCase& k = std::get<0>(GetParam());
    const DigestCase& c = std::get<1>(GetParam());
    if (skipWithoutExtensions(k)) GTEST_SKIP() << kNoExtensions;
    // Sizes just under, at and just over a block. Pieces of 65 compress 64 bytes directly and
    // buffer 1; the next piece fills that block with 63 and leaves 2.
    for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(63), std::size_t(64), std::size_t(65),
                              std::size_t(1) << 20}) {
        EXPECT_EQ(digestOf(c.message, k.kernel, {piece}), c.digest) << "pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, Sha256Test,
    ::testing::Combine(
        ::testing::ValuesIn(kKernels),
        ::testing::Values(
            DigestCase{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
            DigestCase{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
            // 56 bytes: the length no longer fits the first block's padding.
            DigestCase{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
            DigestCase{std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"})),
    [](const ::testing::TestParamInfo<std::tuple<KernelCase, DigestCase>>& info) {
        // The message varies fastest in the combination, so the remainder by 4, the number of
        // messages above, is the message's place: index 5 is AcceleratedMessage1. The divisor must
        // change with that list, or names could repeat or mislead.
        return std::string(std::get<0>(info.param).name) + "Message" + std::to_string(info.index % 4);
    });

std::string randomBytes(std::mt19937& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Every length from 0 to 300 (each side of one to four blocks' padding) and a few mebibytes.
std::vector<std::string> randomMessages() {
    // A fixed seed gives the same messages in every run, so a failure can be repeated.
    std::mt19937 random(20270102);
    std::vector<std::string> messages;
    for (std::size_t size = 0; size <= 300; ++size) messages.push_back(randomBytes(random, size));
    // The first size leaves 17 bytes after its last whole block; the second is a whole number of
    // blocks.
    for (std::size_t size : {(std::size_t(3) << 20) + 17, std::size_t(5) << 20})
        messages.push_back(randomBytes(random, size));
    return messages;
}

std::string tempFile(const char* name, const std::string& content) {
    const std::string path = std::string(::testing::TempDir()) + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

#ifndef _WIN32
// sha256sum's digest of each file, by the path it printed.
std::map<std::string, std::string> sha256sumOf(const std::vector<std::string>& paths) {
    // One command takes all the paths, which saves starting a process for each of some three
    // hundred files.
    std::string command = "sha256sum";
    for (const std::string& path : paths) command += " '" + path + "'";
    std::map<std::string, std::string> digests;
    FILE* pipe = popen(command.c_str(), "r");
    // An empty map makes the caller's count check fail, so a missing pipe cannot pass as success.
    if (pipe == nullptr) return digests;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        // A line holds 64 digits, two separating characters and then the path, which therefore
        // starts at 66. Shorter lines are ignored.
        if (text.size() > 66) digests[text.substr(66)] = text.substr(0, 64);
    }
    pclose(pipe);
    return digests;
}
#endif

class Sha256RandomTest : public ::testing::TestWithParam<KernelCase> {};

TEST_P(Sha256RandomTest, RandomMessagesInUnevenPiecesGiveSha256sumsDigestAndThePortableOne) {
    const KernelCase& k = GetParam();
    if (skipWithoutExtensions(k)) GTEST_SKIP() << kNoExtensions;
#ifdef _WIN32
    GTEST_SKIP() << "sha256sum, which gives the independent digests, is not run from Windows programs";
#else
    const std::vector<std::string> messages = randomMessages();
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < messages.size(); ++i)
        paths.push_back(tempFile(("sha256_random_" + std::to_string(i) + ".bin").c_str(), messages[i]));
    const std::map<std::string, std::string> expected = sha256sumOf(paths);
    // Must stop the test here, because the lookup by path below throws when a digest is absent.
    ASSERT_EQ(expected.size(), messages.size()) << "sha256sum did not give every digest";
    // The sizes meet the buffer in different states: 1 and 63 fill a block exactly, 7 then waits,
    // 64 completes that block and leaves 7 again, and 130 completes it, compresses one block
    // directly and leaves 9.
    const std::vector<std::size_t> uneven = {1, 63, 7, 64, 130, 5, 4096, 65, 1 << 20, 200};
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const std::string& wanted = expected.at(paths[i]);
        EXPECT_EQ(digestOf(messages[i], k.kernel, uneven), wanted) << messages[i].size() << " bytes, uneven pieces";
        // The whole message is one piece; the lower bound of 1 keeps the piece size from being 0
        // for the empty message.
        EXPECT_EQ(digestOf(messages[i], k.kernel, {std::max<std::size_t>(messages[i].size(), 1)}), wanted)
            << messages[i].size() << " bytes at once";
        // The portable code is held to the same digest whichever kernel is under test.
        EXPECT_EQ(digestOf(messages[i], Sha256Kernel::kPortable, {64}), wanted) << messages[i].size() << " bytes";
        std::remove(paths[i].c_str());
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Kernels, Sha256RandomTest, ::testing::ValuesIn(kKernels),
                         [](const ::testing::TestParamInfo<KernelCase>& info) { return std::string(info.param.name); });

TEST(Sha256FileTest, ReadsTheWholeFileAcrossShortReadsAndInterruptions) {
    const std::string path = tempFile("sha256_whole.bin", std::string(1000000, 'a'));
    FileFaults faults;
    // A piece of 4093 bytes is 63 blocks and 61 bytes over, so blocks run across the reads. The
    // whole file would otherwise fit the reader's buffer of one mebibyte.
    faults.readPiece = 4093;
    faults.interruptFirst = true;
    std::string digest, error;
    ASSERT_TRUE(sha256OfFile(path, digest, error, faults.calls())) << error;
    EXPECT_EQ(digest, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(faults.openFiles, 0);
}

TEST(Sha256FileTest, AFailedOpenOrReadIsOneLineNamingTheFile) {
    const std::string path = tempFile("sha256_fail.bin", "abc");
    for (int failure = 0; failure < 2; ++failure) {
        FileFaults faults;
        // The first round fails the opening, the second the first read, so both error paths are
        // taken.
        faults.failOpen = failure == 0;
        faults.failReadAt = failure == 1 ? 1 : 0;
        std::string digest = "unchanged", error;
        EXPECT_FALSE(sha256OfFile(path, digest, error, faults.calls()));
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test; the system's reason may follow.
        EXPECT_EQ(error.rfind("cannot read " + path, 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        // The digest is assigned only after the whole file has been read, so a failure leaves the
        // caller's value alone.
        EXPECT_EQ(digest, "unchanged");
        EXPECT_EQ(faults.openFiles, 0);
    }
}

}  // namespace
