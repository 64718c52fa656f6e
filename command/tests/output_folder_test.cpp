// Tests of the command's output folders: which folders are its own, recovery after an interruption,
// replacing a finished folder only when the new one is complete, and never removing what it did not write.
#include "command/folders/output_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class OutputFolderTest : public ::testing::Test {
public:  // the cases below prepare their folders through these
    void SetUp() override {
        root = fs::path(::testing::TempDir()) / ("output_folder_test_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        // Only the path is set; the folder is not made, because its absence is one of the states
        // tested.
        folder = (root / "run1").string();
    }
    void TearDown() override { fs::remove_all(root); }

    void write(const std::string& relative, const std::string& text) {
        fs::path path = root / relative;
        // Parents are made as needed, so writing run1/mine/a also makes the folder mine.
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    // A folder as the command leaves it: its marker lists `claims`, and each claim exists.
    void ours(const std::string& name, const std::set<std::string>& claims, const std::string& input = "in.nii") {
        std::string marker = "tool: qualmira run\nversion: 1.0\ninput: " + input + "\n";
        // Made even without claims, for the case of a folder that holds only its marker.
        fs::create_directories(root / name);
        // The set is sorted, so maps/ comes before maps/0.nii.gz and a folder is claimed before
        // what lies in it.
        for (const std::string& claim : claims) {
            marker += "output: " + claim + "\n";
            // A trailing slash marks a claim as a folder; anything else becomes a file holding its
            // own name.
            if (claim.back() == '/') {
                fs::create_directories(root / name / claim);
            } else {
                write(name + "/" + claim, claim);
            }
        }
        write(name + "/" + kMarkerName, marker);
    }
    // Every file and folder below the workspace, folders ending in '/'.
    std::set<std::string> contents() {
        std::set<std::string> out;
        // Hidden names are listed too, so the marker and a run set aside show up in every
        // comparison.
        for (auto& entry : fs::recursive_directory_iterator(root))
            out.insert(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
        return out;
    }

    fs::path root;
    std::string folder;
};

const std::set<std::string> kFinished = {"plugins/", "run1.csv", "maps/", "maps/0.nii.gz", "log.txt",
                                         "results.json"};
// A run stopped early: it has no map, no log and no results.json.
const std::set<std::string> kUnfinished = {"plugins/", "run1.csv", "maps/"};

// A null why puts off the check of the message until after the loop. The makers take the fixture
// as an argument, which is why its members are public.
struct StateCase {
    const char* label;
    std::function<void(OutputFolderTest&)> make;
    FolderState state;
    const char* why;
};

TEST_F(OutputFolderTest, TellsItsOwnFoldersFromEveryOtherThing) {
    const StateCase cases[] = {
        {"absent", [](OutputFolderTest&) {}, FolderState::absent, ""},
        {"empty", [](OutputFolderTest& t) { fs::create_directories(t.folder); }, FolderState::empty, ""},
        {"a file", [](OutputFolderTest& t) { t.write("run1", "x"); }, FolderState::notFolder, "it is a file"},
        {"a link to a folder",
         [](OutputFolderTest& t) {
             // The target is a perfectly good finished folder, so the link alone must cause the
             // refusal.
             t.ours("elsewhere", kFinished);
             fs::create_directory_symlink(t.root / "elsewhere", t.folder);
         },
         FolderState::notFolder, "it is a symbolic link, which is never replaced"},
        {"the user's results.json",
         [](OutputFolderTest& t) {
             // A results.json is no proof of ownership without the marker.
             t.write("run1/results.json", "{}");
             t.write("run1/thesis.txt", "mine");
         },
         FolderState::foreign,
         "exists and is not the output of an earlier run (it has no .qualmira-run); remove it or choose another --out"},
        {"another tool's marker",
         [](OutputFolderTest& t) { t.write(std::string("run1/") + kMarkerName, "tool: other\noutput: a\n"); },
         FolderState::foreign,
         "exists and is not the output of an earlier run (it has no .qualmira-run); remove it or choose another --out"},
        {"a marker claiming a file outside",
         [](OutputFolderTest& t) { t.ours("run1", {"../outside"}); },
         FolderState::foreign,
         "exists and is not the output of an earlier run (it has no .qualmira-run); remove it or choose another --out"},
        {"finished", [](OutputFolderTest& t) { t.ours("run1", kFinished); }, FolderState::finished, ""},
        {"unfinished", [](OutputFolderTest& t) { t.ours("run1", kUnfinished); }, FolderState::unfinished, ""},
        {"only the marker", [](OutputFolderTest& t) { t.ours("run1", {}); }, FolderState::unfinished, ""},
        {"finished with files of the user's",
         [](OutputFolderTest& t) {
             // This case must stay last, because the check after the loop reads the folder it
             // leaves. It adds four strays: a file beside the claims, one inside a claimed folder,
             // a whole folder that is reported once as mine/, and z.txt, which is the "1 more".
             t.ours("run1", kFinished);
             t.write("run1/notes.txt", "mine");
             t.write("run1/maps/extra.nii", "mine");
             t.write("run1/mine/a", "mine");
             t.write("run1/z.txt", "mine");
         },
         FolderState::foreign, nullptr},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Removes the whole workspace and not just run1, since some cases put things beside it.
        fs::remove_all(root);
        fs::create_directories(root);
        c.make(*this);
        FolderCheck check = checkFolder(folder);
        EXPECT_EQ(check.state, c.state);
        if (c.why != nullptr) {
            EXPECT_EQ(check.why, c.why);
        }
    }
    // The user's files are named in order, the first three, and how many more there are.
    EXPECT_EQ(checkFolder(folder).why,
              "holds files that are not the output of an earlier run (maps/extra.nii, mine/, notes.txt and 1 more); "
              "remove them or choose another --out");
}

// Where recovered is false, after is not used: the workspace must then be just as it was before
// the call.
struct RecoveryCase {
    const char* label;
    std::function<void(OutputFolderTest&)> make;
    bool recovered;
    const char* note;
    std::set<std::string> after;  // relative to the workspace
};

TEST_F(OutputFolderTest, RecoversWhatAnInterruptedRunLeft) {
    // The state after a finished run was moved aside and before its replacement was complete.
    // Cases add to it whatever the new run had managed to make.
    auto finishedAside = [](OutputFolderTest& t) { t.ours(".run1.previous", kFinished, "earlier.nii"); };
    // The earlier and the new run claim the same names, so this listing fits both; the note tells
    // which of them was kept.
    const std::set<std::string> restored = {"run1/", "run1/.qualmira-run", "run1/plugins/", "run1/run1.csv",
                                            "run1/maps/", "run1/maps/0.nii.gz", "run1/log.txt", "run1/results.json"};
    const RecoveryCase cases[] = {
        {"nothing left", [](OutputFolderTest& t) { t.ours("run1", kFinished); }, true, "", restored},
        {"a first run cut short", [](OutputFolderTest& t) { t.ours("run1", kUnfinished); }, true,
         "removed the unfinished folder an interrupted run left", {}},
        {"a replacement cut short",
         [&](OutputFolderTest& t) {
             // The new folder is unfinished, so it goes and the earlier run moves back. Had it
             // been finished, the earlier run would go instead, as in a later case.
             finishedAside(t);
             t.ours("run1", kUnfinished);
         },
         true, "restored the earlier finished run that an interrupted run had set aside", restored},
        {"cut short before the new folder was made", finishedAside, true,
         "restored the earlier finished run that an interrupted run had set aside", restored},
        {"cut short right after the new folder was made",
         [&](OutputFolderTest& t) {
             // An empty new folder must not block the way back for the earlier run.
             finishedAside(t);
             fs::create_directories(t.folder);
         },
         true, "restored the earlier finished run that an interrupted run had set aside", restored},
        {"a replacement cut short as its marker was made",
         [&](OutputFolderTest& t) {
             // An empty marker has no valid first line, yet with nothing beside it the folder is
             // taken for one cut short at its very start.
             finishedAside(t);
             t.write("run1/.qualmira-run", "");
         },
         true, "restored the earlier finished run that an interrupted run had set aside", restored},
        {"a first run cut short as its marker was being written",
         [](OutputFolderTest& t) { t.write("run1/.qualmira-run", "tool: qual"); }, true,
         "removed the unfinished folder an interrupted run left", {}},
        {"a replacement that finished",
         [&](OutputFolderTest& t) {
             // Both folders are finished here. The new one wins, because the interruption came
             // after its work was complete and before the earlier run was removed.
             finishedAside(t);
             t.ours("run1", kFinished);
         },
         true, "an interrupted run had completed it; the earlier run it replaced is removed", restored},
        {"something of the user's where the earlier run waits",
         [](OutputFolderTest& t) { t.write(".run1.previous/mine.txt", "mine"); }, false, "",
         {".run1.previous/", ".run1.previous/mine.txt"}},
        {"a marker cut short beside a file of the user's",
         [&](OutputFolderTest& t) {
             // The same empty marker as before, but now with a file of the user's next to it. That
             // is enough to refuse, and the earlier run stays aside too.
             finishedAside(t);
             t.write("run1/.qualmira-run", "");
             t.write("run1/mine.txt", "mine");
         },
         false, "", {}},
        {"a folder of the user's in place of the new one",
         [&](OutputFolderTest& t) {
             // The earlier run could only return by displacing this file, so nothing is moved.
             finishedAside(t);
             t.write("run1/mine.txt", "mine");
         },
         false, "", {}},
    };
    for (const RecoveryCase& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(root);
        fs::create_directories(root);
        c.make(*this);
        // Taken before the call, to prove that a refused recovery changes nothing.
        std::set<std::string> before = contents();
        std::string note, error;
        EXPECT_EQ(recoverFolder(folder, note, error), c.recovered) << error;
        EXPECT_EQ(note, c.note);
        // An error text must be there exactly when the recovery fails.
        EXPECT_EQ(error.empty(), c.recovered) << error;
        EXPECT_EQ(contents(), c.recovered ? c.after : before);
    }
}

TEST_F(OutputFolderTest, ANewFolderRolledBackLeavesNothing) {
    {
        // The inner block ends the object's life before the last check; its destructor does the
        // rolling back.
        OutputFolder out;
        std::string error;
        ASSERT_TRUE(out.open(folder, "in.nii", error)) << error;
        // Claims come before the files they name, so that an interruption between the two leaves
        // no file that the marker does not list.
        ASSERT_TRUE(out.claim("maps/", error) && out.claim("maps/0.nii.gz", error)) << error;
        write("run1/maps/0.nii.gz", "values");
        // Looked at while the run is still open: this is what the next run would find if this one
        // were killed now.
        EXPECT_EQ(checkFolder(folder).state, FolderState::unfinished);
        std::ifstream marker(folder + "/" + kMarkerName);
        std::string text((std::istreambuf_iterator<char>(marker)), std::istreambuf_iterator<char>());
        // The claims are already on disk here, in the order they were made.
        EXPECT_EQ(text, "tool: qualmira run\nversion: 1.0\ninput: in.nii\noutput: maps/\noutput: maps/0.nii.gz\n");
    }  // destroyed without a commit
    // Even run1 itself is gone, since it did not exist before open.
    EXPECT_TRUE(contents().empty());
}

TEST_F(OutputFolderTest, AFinishedFolderIsSetAsideAndComesBackOrGoes) {
    ours("run1", kFinished, "earlier.nii");
    const std::set<std::string> earlier = contents();
    // Rolling back has to come first: it returns the earlier run to its place, and the second
    // round needs that run there to set it aside again.
    for (bool complete : {false, true}) {
        SCOPED_TRACE(complete ? "committed" : "rolled back");
        OutputFolder out;
        std::string error;
        ASSERT_TRUE(out.open(folder, "later.nii", error)) << error;
        // The marker moved along with the folder, so the run set aside can still be recognised as
        // finished and be restored.
        EXPECT_EQ(checkFolder(root.string() + "/.run1.previous").state, FolderState::finished);
        ASSERT_TRUE(out.claim("results.json", error)) << error;
        write("run1/results.json", "{}");
        if (complete) {
            ASSERT_TRUE(out.commit(error)) << error;
            // The earlier run's maps, log and table are gone with it; nothing is merged into the
            // new folder.
            EXPECT_EQ(contents(), (std::set<std::string>{"run1/", "run1/.qualmira-run", "run1/results.json"}));
        } else {
            out.rollBack();
            EXPECT_EQ(contents(), earlier);
        }
    }
}

TEST_F(OutputFolderTest, RollingBackKeepsWhatItDidNotWrite) {
    fs::create_directories(folder);  // an empty folder of the user's may be used, and stays
    OutputFolder out;
    std::string error;
    ASSERT_TRUE(out.open(folder, "in.nii", error)) << error;
    ASSERT_TRUE(out.claim("log.txt", error)) << error;
    write("run1/log.txt", "log");
    // Not claimed, so the command has no right to remove it.
    write("run1/dropped-in.txt", "the user's, while the run wrote");
    out.rollBack();
    // The log and the marker are gone, while the folder stays with the user's file in it.
    EXPECT_EQ(contents(), (std::set<std::string>{"run1/", "run1/dropped-in.txt"}));
}

TEST_F(OutputFolderTest, ClaimsOnlyPlainNamesInsideTheFolderAndOneLineEach) {
    OutputFolder out;
    std::string error;
    // The line break in the input's name is there for the check at the end: written as it is, it
    // would begin a line of its own in the marker.
    ASSERT_TRUE(out.open(folder, "odd\nname.nii", error)) << error;
    // A way out of the folder, an absolute path, a dot part, an empty part, a line break and an
    // empty name.
    for (const char* name : {"../outside", "/etc/passwd", "a/./b", "maps//0", "two\nlines.csv", ""}) {
        EXPECT_FALSE(out.claim(name, error)) << name;
        EXPECT_NE(error.find("not a plain file name"), std::string::npos) << error;
    }
    // Refused names do not spoil the folder: plain ones can still be claimed afterwards.
    EXPECT_TRUE(out.claim("maps/", error) && out.claim("maps/0.nii.gz", error)) << error;
    FolderCheck check = checkFolder(folder);
    EXPECT_EQ(check.state, FolderState::unfinished);
    // Just the two accepted names, so the refused ones left no trace in the marker.
    EXPECT_EQ(check.claims, (std::vector<std::string>{"maps/", "maps/0.nii.gz"}));
    std::ifstream marker(folder + "/" + kMarkerName);
    std::string first, second, third;
    // The input stands on the third line, after the tool and the version.
    std::getline(marker, first), std::getline(marker, second), std::getline(marker, third);
    // The line break has become a question mark, which keeps the entry on one line.
    EXPECT_EQ(third, "input: odd?name.nii");
}

TEST_F(OutputFolderTest, RefusesToOpenWhatIsNotItsOwn) {
    write("run1/thesis.txt", "mine");
    OutputFolder out;
    std::string error;
    EXPECT_FALSE(out.open(folder, "in.nii", error));
    EXPECT_EQ(error, folder + " exists and is not the output of an earlier run (it has no .qualmira-run); remove it "
                              "or choose another --out");
    // Neither a marker nor a folder set aside was made before the refusal.
    EXPECT_EQ(contents(), (std::set<std::string>{"run1/", "run1/thesis.txt"}));
}

}  // namespace
