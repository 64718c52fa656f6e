// Tests of index.html in --out: written whole, replaced only when it is the command's own.
#include "command/out_index.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "command/pages/index_page.h"

namespace fs = std::filesystem;

namespace {

class OutIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        out = fs::path(::testing::TempDir()) / ("out_index_test_" + std::to_string(::getpid()));
        fs::remove_all(out);
        fs::create_directories(out);
    }
    void TearDown() override { fs::remove_all(out); }
    std::string index() const { return (out / "index.html").string(); }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path out;
};

const std::string kOurs = std::string("<!DOCTYPE html>\n") + kIndexSignature + "\n<p>earlier</p>\n";
const std::string kNew = std::string("<!DOCTYPE html>\n") + kIndexSignature + "\n<p>new</p>\n";

TEST_F(OutIndexTest, WhereThereIsNoneItIsWrittenReadableByAll) {
    std::string note;
    ::umask(022);
    ASSERT_EQ(writeOutIndex(out.string(), kNew, note), IndexOutcome::written) << note;
    EXPECT_EQ(read(index()), kNew);
    struct stat info;
    ASSERT_EQ(::stat(index().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(entries(), std::vector<std::string>{"index.html"});
}

TEST_F(OutIndexTest, ItsOwnEarlierIndexIsReplaced) {
    write(index(), kOurs);
    std::string note;
    ASSERT_EQ(writeOutIndex(out.string(), kNew, note), IndexOutcome::written) << note;
    EXPECT_EQ(read(index()), kNew);
    EXPECT_EQ(entries(), std::vector<std::string>{"index.html"});
}

TEST_F(OutIndexTest, AnythingElseOfThatNameIsLeftAsItIs) {
    const struct {
        const char* label;
        void (*make)(const fs::path& at, const fs::path& out);
    } cases[] = {
        {"the user's page", [](const fs::path& at, const fs::path&) { write(at, "<!DOCTYPE html>\n<p>mine</p>\n"); }},
        {"an empty file", [](const fs::path& at, const fs::path&) { write(at, ""); }},
        {"our signature further down",
         [](const fs::path& at, const fs::path&) { write(at, "<p>mine</p>\n" + kOurs); }},
        {"a link to our own index", [](const fs::path& at, const fs::path& out) {
             write(out / "elsewhere.html", kOurs);
             fs::create_symlink(out / "elsewhere.html", at);
         }},
        {"a link to nothing", [](const fs::path& at, const fs::path& out) { fs::create_symlink(out / "none", at); }},
        {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(out);
        fs::create_directories(out);
        c.make(index(), out);
        const auto before = entries();
        const std::string content = fs::is_regular_file(fs::symlink_status(index())) ? read(index()) : "";
        std::string note;
        EXPECT_EQ(writeOutIndex(out.string(), kNew, note), IndexOutcome::notOurs);
        EXPECT_NE(note.find("index.html is not an index this command wrote; it is left as it is"), std::string::npos)
            << note;
        EXPECT_EQ(entries(), before);  // and no temporary file stays
        if (!content.empty()) EXPECT_EQ(read(index()), content);
        if (fs::exists(out / "elsewhere.html")) EXPECT_EQ(read(out / "elsewhere.html"), kOurs);
    }
}

TEST_F(OutIndexTest, AFolderThatCannotBeWrittenIsSaidSo) {
    std::string note;
    EXPECT_EQ(writeOutIndex((out / "missing").string(), kNew, note), IndexOutcome::failed);
    EXPECT_NE(note.find("cannot write"), std::string::npos) << note;
}

}  // namespace
