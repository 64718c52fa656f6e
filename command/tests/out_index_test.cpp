// Tests of index.html in --out: an index an earlier version wrote, known by its comment line, is
// taken on as the command's own; nothing else of that name is.
#include "command/out_index.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "command/out_files.h"

namespace fs = std::filesystem;

namespace {

const std::string kEarlier =
    "<!DOCTYPE html>\n<!-- qualmira run: the index of the runs in this folder; the next run of several inputs "
    "replaces it -->\n<html lang=\"en\">\n";

TEST(OutIndex, AnEarlierVersionsIndexIsKnownByItsFirstTwoLinesOnly) {
    EXPECT_TRUE(isEarlierIndex(kEarlier));
    EXPECT_TRUE(isEarlierIndex(kEarlier.substr(0, 120)));
    const std::string others[] = {
        "",
        "<!DOCTYPE html>\n<p>mine</p>",
        kEarlier.substr(16),                          // without the doctype
        kEarlier.substr(0, kEarlier.find("-->") + 3), // cut before its line ends
        "<!doctype html>\n" + kEarlier.substr(16),    // another hand's spelling
        " " + kEarlier,
        "<p>mine</p>\n" + kEarlier,
    };
    for (const std::string& text : others) EXPECT_FALSE(isEarlierIndex(text)) << text;
}

class AdoptedIndex : public ::testing::Test {
protected:
    void SetUp() override {
        out = fs::path(::testing::TempDir()) / ("out_index_test_" + std::to_string(::getpid()));
        fs::remove_all(out);
        fs::create_directories(out);
    }
    void TearDown() override { fs::remove_all(out); }
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    fs::path out;
};

TEST_F(AdoptedIndex, AnEarlierVersionsIndexIsListedAndThenReplaced) {
    write(out / "index.html", kEarlier);
    std::string error;
    ASSERT_TRUE(adoptEarlierIndex(out.string(), "o", error)) << error;
    EXPECT_EQ(outFileProblem(out.string(), "o", "index.html"), "");
    ASSERT_TRUE(writeOutFile(out.string(), "o", "index.html", "later", error)) << error;
    std::ifstream in(out / "index.html");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "later");
}

TEST_F(AdoptedIndex, NothingElseOfThatNameIsListed) {
    const struct {
        const char* label;
        void (*make)(const fs::path& out);
    } cases[] = {
        {"none", [](const fs::path&) {}},
        {"the user's page", [](const fs::path& o) { write(o / "index.html", "<!DOCTYPE html>\n<p>mine</p>\n"); }},
        {"the comment further down", [](const fs::path& o) { write(o / "index.html", "<p>mine</p>\n" + kEarlier); }},
        {"a link to an earlier index", [](const fs::path& o) {
             write(o / "elsewhere.html", kEarlier);
             fs::create_symlink(o / "elsewhere.html", o / "index.html");
         }},
        {"a folder", [](const fs::path& o) { fs::create_directory(o / "index.html"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(out);
        fs::create_directories(out);
        c.make(out);
        std::string error;
        EXPECT_TRUE(adoptEarlierIndex(out.string(), "o", error)) << error;
        EXPECT_FALSE(fs::exists(out / kOutMarkerName));
    }
}

}  // namespace
