// Tests of SHA-256: the standard's test messages, any split of the bytes, and files read through the seam.
#include "common/sha256.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/file_faults.h"

namespace {

struct DigestCase {
    std::string message;
    const char* digest;  // from the standard's examples
};

std::string digestOf(const std::string& message, std::size_t piece) {
    Sha256 hash;
    sha256Start(hash);
    for (std::size_t at = 0; at < message.size(); at += piece)
        sha256Add(hash, message.data() + at, std::min(piece, message.size() - at));
    return sha256Finish(hash);
}

class Sha256Test : public ::testing::TestWithParam<DigestCase> {};

TEST_P(Sha256Test, GivesTheKnownDigestHoweverTheBytesAreSplit) {
    for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(63), std::size_t(64), std::size_t(65),
                              std::size_t(1) << 20}) {
        EXPECT_EQ(digestOf(GetParam().message, piece), GetParam().digest) << "pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, Sha256Test,
    ::testing::Values(
        DigestCase{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        DigestCase{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first block's padding.
        DigestCase{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                   "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        DigestCase{std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}));

std::string tempFile(const char* name, const std::string& content) {
    const std::string path = std::string(::testing::TempDir()) + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

TEST(Sha256FileTest, ReadsTheWholeFileAcrossShortReadsAndInterruptions) {
    const std::string path = tempFile("sha256_whole.bin", std::string(1000000, 'a'));
    FileFaults faults;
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
        faults.failOpen = failure == 0;
        faults.failReadAt = failure == 1 ? 1 : 0;
        std::string digest = "unchanged", error;
        EXPECT_FALSE(sha256OfFile(path, digest, error, faults.calls()));
        EXPECT_EQ(error.rfind("cannot read " + path, 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_EQ(digest, "unchanged");
        EXPECT_EQ(faults.openFiles, 0);
    }
}

}  // namespace
