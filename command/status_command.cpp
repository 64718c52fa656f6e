// `qualmira status`.
#include "command/status_command.h"

#include <cstdio>
#include <string>

#include "command/datasets/dataset_folders.h"
#include "command/inputs/dataset_inputs.h"
#include "command/inputs/user_paths.h"
#include "command/terminal/command_name.h"

// Shows how far a dataset's runs have come, judged from its output folder. The usage text
// describes the command, and runStatus checks the folder, finds the runs in it, prints one line
// for each with its state and then the totals. The exit status follows from the same counts as the
// totals.
Usage statusUsage() {
    Usage u;
    u.program = "qualmira status";
    u.synopsis = "OUTPUT_DIR";
    u.description =
        "Lists each run of a dataset's output folder (made by 'qualmira bids'): done, failed (and why),\n"
        "running (where, and since when) or missing (planned, or left unfinished by a writer that is\n"
        "gone), then the totals. It reads only OUTPUT_DIR.";
    u.argumentName = "OUTPUT_DIR";
    u.argumentHelp = "the output folder of qualmira bids";
    u.epilog =
        "exit status: 0 every run done, 1 a run failed, is missing or still running,\n"
        "2 OUTPUT_DIR is not a folder or holds no runs.";
    return u;
}

int runStatus(const CommandLine& line) {
    if (line.arguments().size() != 1) {
        errorLine("takes one OUTPUT_DIR");
        return 2;
    }
    const std::string& shown = line.arguments()[0];
    // The absolute path is used for the work, while messages repeat the folder as the user typed
    // it.
    const std::string out = absolutePath(shown);
    if (!isFolder(out)) {
        errorLine(shown + " is not a folder");
        return 2;
    }
    const std::vector<std::string> folders = runFoldersOf(out);
    if (folders.empty()) {
        errorLine(shown + " holds no runs of qualmira bids");
        return 2;
    }
    std::size_t counts[4] = {0, 0, 0, 0};
    for (const std::string& folder : folders) {
        const RunFolder run = runFolderState(out, folder);
        // The state's own value is the index, so the values of RunState must stay within 0 to 3;
        // another state needs a longer array and its place in the totals.
        ++counts[int(run.state)];
        std::string text = folder + "\t" + runStateName(run.state);
        if (run.state != RunState::done && !run.why.empty()) text += ": " + run.why;
        if (run.state == RunState::done && !run.node.empty()) text += " (on " + run.node + ")";
        // A reason may span several lines. Its line breaks become spaces so that each run keeps to
        // one line of output.
        for (char& c : text)
            if (c == '\n' || c == '\r') c = ' ';
        std::printf("%s\n", text.c_str());
    }
    std::printf("%zu runs: %zu done, %zu failed, %zu running, %zu missing\n", folders.size(),
                counts[int(RunState::done)], counts[int(RunState::failed)], counts[int(RunState::running)],
                counts[int(RunState::missing)]);
    return counts[int(RunState::done)] == folders.size() ? 0 : 1;
}
