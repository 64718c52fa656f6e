// The user's command `qualmira`: its commands in one table, and an entry that lets nothing escape.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "command/runs/interruption.h"
#include "command/bids_command.h"
#include "command/datasets/slurm_submission.h"
#include "command/folders/run_lease.h"
#include "command/phantom_qa_command.h"
#include "command/run_command.h"
#include "command/status_command.h"
#include "command/terminal/command_name.h"

namespace {

// Picks the command named by the first argument from a table and turns its outcome into the exit
// code. Help, version and the Slurm task entry are answered before the table is searched. A table
// command has its options parsed first, then the interruption watch and lease heartbeats start,
// and only then does it run. Unusable command lines give 2, and exceptions caught at the top give
// 1.
int runCommand(int argc, char** argv);

// The usage is a function, so it is built only for the command that was chosen, while the listing
// needs just the name and summary.
struct Command {
    const char* name;
    const char* summary;
    Usage (*usage)();
    int (*run)(const CommandLine&);
};

const Command kCommands[] = {
    {"run", "run the plug-in in the stand-in host on the synthetic phantom or on NIfTI files", &runUsage,
     &runQualmira},
    {"bids", "run it on a dataset (BIDS_DIR OUTPUT_DIR participant|group), here or on a Slurm cluster", &bidsUsage,
     &runBids},
    {"status", "where each run of a dataset's output folder stands", &statusUsage, &runStatus},
    {"phantom-qa", "measure the scanner's stability on phantom scans (SFNR, SNR, fluctuation, drift, RDC)",
     &phantomQaUsage, &runPhantomQa},
};

// A Slurm task of `qualmira bids --slurm` ("slurm-task SCRIPT"): the command line its script
// holds, run as if typed. Not listed: only the command's own job scripts call it.
int runSlurmTask(int argc, char** argv, int (*dispatch)(int, char**)) {
    std::vector<std::string> arguments;
    std::string error;
    if (argc != 3 || !taskArguments(argv[2], arguments, error)) {
        std::fprintf(stderr, "qualmira: %s\n", argc != 3 ? "slurm-task takes the task's script" : error.c_str());
        return 2;
    }
    // The program name goes in front so that the script's command lands at argv[1], where the
    // dispatcher looks for it.
    arguments.insert(arguments.begin(), argv[0]);
    std::vector<char*> words;
    // These pointers lead into the strings of arguments, which must neither change nor go away
    // until dispatch returns. The closing null follows the argv convention and is not counted in
    // the size passed on.
    for (std::string& argument : arguments) words.push_back(&argument[0]);
    words.push_back(nullptr);
    return dispatch(int(arguments.size()), words.data());
}

void listCommands(std::FILE* to) {
    std::fputs("usage: qualmira COMMAND [options]\n       qualmira --version\n\ncommands:\n", to);
    for (const Command& command : kCommands) std::fprintf(to, "  %-10s  %s\n", command.name, command.summary);
    std::fputs("\n'qualmira COMMAND --help' lists a command's options.\n", to);
}

int runCommand(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        // Help that was asked for goes to standard output with 0; a missing command is an error,
        // so the same list goes to standard error with 2.
        listCommands(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("qualmira %s\n", QUALMIRA_VERSION_TEXT);
        return 0;
    }
    if (std::strcmp(argv[1], "slurm-task") == 0) return runSlurmTask(argc, argv, &runCommand);
    for (const Command& command : kCommands) {
        if (std::strcmp(argv[1], command.name) != 0) continue;
        const Usage usage = command.usage();
        setCommandName(usage.program.c_str());
        CommandLine line;
        const int answered = parseOrAnswer(usage, argc, argv, 2, line);
        // Zero or more is a finished answer and becomes the exit code; only a negative result lets
        // the command run. Nothing has been started by then, so there is nothing to stop.
        if (answered >= 0) return answered;
        if (!startInterruptionWatch() || !startLeaseHeartbeats()) {
            errorLine("cannot watch for interruptions");
            return 2;
        }
        return command.run(line);
    }
    std::fprintf(stderr, "qualmira: unknown command '%s'\n", argv[1]);
    listCommands(stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // An output folder being written is rolled back as the stack unwinds.
    try {
        // Caught here because an exception without a handler may end the program without unwinding
        // the stack. bad_alloc is itself a std::exception, so its handler must come first.
        return runCommand(argc, argv);
    } catch (const std::bad_alloc&) {
        errorLine("there is not enough memory to go on");
    } catch (const std::exception& e) {
        errorLine(e.what());
    }
    return 1;
}
