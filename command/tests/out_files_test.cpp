// Tests of the files the command writes into --out itself: listed in its marker before they are
// written, put in place whole, and never over a file of that name that the command did not write.
#include "command/folders/out_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks the guard around single files written into an output folder. outFileProblem answers
// beforehand whether a name may be written, writeOutFile lists the name in the folder's marker and
// puts the file in place by way of a copy, and recoverOutFiles clears away copies that an
// interrupted run left. The marker is what they share: a file or copy counts as the command's own
// only if a valid marker lists it and it is a regular file. Each test works in a fresh folder and
// compares its entries and contents afterwards.
class OutFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        out = fs::path(::testing::TempDir()) / ("out_files_test_" + std::to_string(::getpid()));
        fs::remove_all(out);
        fs::create_directories(out);
    }
    void TearDown() override { fs::remove_all(out); }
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
    // The folder is given twice: its real path to work on, and "o" as the name shown in messages,
    // so that the expected texts do not depend on the temporary path.
    std::string problem(const std::string& name) const { return outFileProblem(out.string(), "o", name); }
    bool writeFile(const std::string& name, const std::string& text, std::string& error) const {
        return writeOutFile(out.string(), "o", name, text, error);
    }
    fs::path out;
};

// Each output takes two lines, the file and its copy, so that a copy left behind can later be
// recognised as the command's own.
const char kListsIndex[] = "tool: qualmira run\noutput: index.html\noutput: .index.html.new\n";

TEST_F(OutFilesTest, AFileWrittenWhereThereIsNoneIsListedWithItsCopyAndReadableByAll) {
    ::umask(022);
    EXPECT_EQ(problem("index.html"), "");
    std::string error;
    ASSERT_TRUE(writeFile("index.html", "<p>new</p>\n", error)) << error;
    EXPECT_EQ(read(out / "index.html"), "<p>new</p>\n");
    // The marker names the copy as well, although the copy itself is gone by now, as the entries
    // below show.
    EXPECT_EQ(read(out / kOutMarkerName), kListsIndex);
    struct stat info;
    ASSERT_EQ(::stat((out / "index.html").c_str(), &info), 0);
    // 0666 less the umask of 022 gives 0644.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(entries(), (std::vector<std::string>{".qualmira-out", "index.html"}));
}

TEST_F(OutFilesTest, ItsOwnFileIsReplacedAndListedOnceBesideTheOthers) {
    std::string error;
    ASSERT_TRUE(writeFile("index.html", "earlier", error)) << error;
    ASSERT_TRUE(writeFile("group.tsv", "table", error)) << error;
    EXPECT_EQ(problem("index.html"), "");
    // The second write of the same name must replace the file without adding to the marker:
    // index.html keeps its one pair of lines, with group.tsv's pair after it.
    ASSERT_TRUE(writeFile("index.html", "later", error)) << error;
    EXPECT_EQ(read(out / "index.html"), "later");
    EXPECT_EQ(read(out / "group.tsv"), "table");
    EXPECT_EQ(read(out / kOutMarkerName), std::string(kListsIndex) + "output: group.tsv\noutput: .group.tsv.new\n");
    EXPECT_EQ(entries(), (std::vector<std::string>{".qualmira-out", "group.tsv", "index.html"}));
}

TEST_F(OutFilesTest, AnythingOfThatNameOrItsCopysThatIsNotOursIsAProblemAndLeftAsItIs) {
    // The ending shared by the cases in which something exists that the marker does not vouch for.
    const std::string notOurs = " exists and is not the output of an earlier run (.qualmira-out does not list it); "
                                "remove it or choose another --out";
    const struct {
        const char* label;
        // A plain function pointer is enough because the lambdas capture nothing; the folder
        // reaches them as their argument.
        void (*make)(const fs::path& out);
        std::string expected;
    } cases[] = {
        {"the user's page", [](const fs::path& o) { write(o / "index.html", "<p>mine</p>\n"); }, "o/index.html" + notOurs},
        {"an empty file", [](const fs::path& o) { write(o / "index.html", ""); }, "o/index.html" + notOurs},
        {"a marker of another tool",
         [](const fs::path& o) {
             // The output line is right, but the first line names another tool, so the whole
             // marker counts for nothing.
             write(o / kOutMarkerName, "tool: another\noutput: index.html\n");
             write(o / "index.html", "x");
         },
         "o/index.html" + notOurs},
        {"a marker cut short before its line ends",
         [](const fs::path& o) {
             // The last line has no line end, so it may be the beginning of a longer name and does
             // not count as a claim on index.html.
             write(o / kOutMarkerName, "tool: qualmira run\noutput: index.html");
             write(o / "index.html", "x");
         },
         "o/index.html" + notOurs},
        {"the user's file of the copy's name", [](const fs::path& o) { write(o / ".index.html.new", "mine"); },
         "o/.index.html.new" + notOurs},
        {"a link to a file of ours",
         [](const fs::path& o) {
             // Both the name and the link's target are the command's own work here, yet the link
             // itself is refused. The target is checked at the end of the loop.
             write(o / kOutMarkerName, kListsIndex);
             write(o / "elsewhere.html", "ours");
             fs::create_symlink(o / "elsewhere.html", o / "index.html");
         },
         "cannot write o/index.html: it is a symbolic link, which is never replaced"},
        {"a link to nothing", [](const fs::path& o) { fs::create_symlink(o / "none", o / "index.html"); },
         "cannot write o/index.html: it is a symbolic link, which is never replaced"},
        {"a folder, though listed",
         [](const fs::path& o) {
             // Being listed does not help: only a regular file may be replaced.
             write(o / kOutMarkerName, kListsIndex);
             fs::create_directory(o / "index.html");
         },
         "cannot write o/index.html: it is not a file"},
        {"a folder in the copy's place",
         [](const fs::path& o) { fs::create_directory(o / ".index.html.new"); },
         "cannot write o/.index.html.new: it is not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(out);
        fs::create_directories(out);
        c.make(out);
        const auto before = entries();
        // symlink_status looks at the entry itself, so a link or a folder gives an empty text
        // instead of being read through.
        const std::string content = fs::is_regular_file(fs::symlink_status(out / "index.html")) ? read(out / "index.html") : "";
        EXPECT_EQ(problem("index.html"), c.expected);
        // Recovery runs on the same folder and must not remove anything either, not even the
        // user's file that has the name of a copy, since no marker lists it.
        recoverOutFiles(out.string());
        EXPECT_EQ(entries(), before);
        // Also skipped for the empty file, which the comparison of entries above still covers.
        if (!content.empty()) {
            EXPECT_EQ(read(out / "index.html"), content);
        }
        if (fs::exists(out / "elsewhere.html")) {
            EXPECT_EQ(read(out / "elsewhere.html"), "ours");
        }
    }
}

TEST_F(OutFilesTest, AFileThatAppearsWhileItIsWrittenIsLeftAsItIs) {
    // Looked at before the run, when there was none; the user's file comes while the inputs run.
    EXPECT_EQ(problem("group.tsv"), "");
    // It comes after the check that found nothing, so the write itself has to notice it instead of
    // relying on the earlier answer.
    write(out / "group.tsv", "mine");
    std::string error;
    EXPECT_FALSE(writeFile("group.tsv", "table", error));
    EXPECT_EQ(error, "o/group.tsv appeared while it was written; it is left as it is");
    EXPECT_EQ(read(out / "group.tsv"), "mine");
    // The marker made for the attempt stays, but the copy must be gone.
    EXPECT_EQ(entries(), (std::vector<std::string>{".qualmira-out", "group.tsv"}));
}

TEST_F(OutFilesTest, TheCopyARunCutShortLeftGoesWithTheNextRunAndNothingElse) {
    // The additional line lists a copy whose name a folder will take below.
    write(out / kOutMarkerName, std::string(kListsIndex) + "output: .notes.new\n");
    write(out / "index.html", "earlier");
    write(out / ".index.html.new", "half of the la");
    fs::create_directory(out / ".notes.new");  // listed, but a folder: not a file the command wrote
    // It has the form of a copy's name but no line in the marker, so it must survive.
    write(out / ".mine.new", "the user's");
    // An unfinished copy that is listed does not stand in the way of the next run.
    EXPECT_EQ(problem("index.html"), "");  // the copy is ours
    recoverOutFiles(out.string());
    // Only .index.html.new has gone: it alone was both listed and a regular file.
    EXPECT_EQ(entries(), (std::vector<std::string>{".mine.new", ".notes.new", ".qualmira-out", "index.html"}));
    EXPECT_EQ(read(out / "index.html"), "earlier");
    std::string error;
    ASSERT_TRUE(writeFile("index.html", "later", error)) << error;
    EXPECT_EQ(read(out / "index.html"), "later");
}

TEST_F(OutFilesTest, AFolderThatCannotBeWrittenIsSaidSo) {
    std::string error;
    // The message names the marker and not index.html, because the marker is written first.
    EXPECT_FALSE(writeOutFile((out / "missing").string(), "o/missing", "index.html", "x", error));
    EXPECT_EQ(error, "cannot write o/missing/.qualmira-out: no such file or folder");
    // A missing output folder is not created on the way.
    EXPECT_FALSE(fs::exists(out / "missing"));
}

}  // namespace
