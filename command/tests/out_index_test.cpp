// Tests of index.html in --out: an index an earlier version wrote is known by its comment line,
// and nothing else of that name is.
#include "command/products/out_index.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Checks how an index page written by an earlier version is recognised, so that a page of the
// user's is not taken for one. The text alone is judged by isEarlierIndex, which needs the two
// opening lines exactly and whole; holdsEarlierIndex applies this to index.html in a folder and
// accepts a regular file only. Both are tried with this sample and with near misses made from it.
const std::string kEarlier =
    "<!DOCTYPE html>\n<!-- qualmira run: the index of the runs in this folder; the next run of several inputs "
    "replaces it -->\n<html lang=\"en\">\n";

TEST(OutIndex, AnEarlierVersionsIndexIsKnownByItsFirstTwoLinesOnly) {
    EXPECT_TRUE(isEarlierIndex(kEarlier));
    EXPECT_TRUE(isEarlierIndex(kEarlier.substr(0, 120)));
    // Each text misses by one thing. The cut after --> leaves 119 characters, so that only the
    // second line's end is lacking.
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

class EarlierIndex : public ::testing::Test {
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

TEST_F(EarlierIndex, OnlyARegularFileThatBeginsWithItsLinesIsOne) {
    const struct {
        const char* label;
        void (*make)(const fs::path& out);
        bool expected;
    } cases[] = {
        {"an earlier index", [](const fs::path& o) { write(o / "index.html", kEarlier); }, true},
        {"none", [](const fs::path&) {}, false},
        {"the user's page", [](const fs::path& o) { write(o / "index.html", "<!DOCTYPE html>\n<p>mine</p>\n"); }, false},
        {"the comment further down", [](const fs::path& o) { write(o / "index.html", "<p>mine</p>\n" + kEarlier); },
         false},
        {"a link to an earlier index",
         [](const fs::path& o) {
             // The target would pass by itself, so this case fails if the link is followed.
             write(o / "elsewhere.html", kEarlier);
             fs::create_symlink(o / "elsewhere.html", o / "index.html");
         },
         false},
        {"a folder", [](const fs::path& o) { fs::create_directory(o / "index.html"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from an empty folder, or a link or file from the case before would
        // decide the result.
        fs::remove_all(out);
        fs::create_directories(out);
        c.make(out);
        EXPECT_EQ(holdsEarlierIndex(out.string()), c.expected);
    }
}

}  // namespace
