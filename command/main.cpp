// The user's command `qualmira`: its commands in one table, and an entry that lets nothing escape.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "cli/command_line.h"
#include "command/runs/interruption.h"
#include "command/run_command.h"
#include "command/terminal/command_name.h"

namespace {

struct Command {
    const char* name;
    const char* summary;
    Usage (*usage)();
    int (*run)(const CommandLine&);
};

const Command kCommands[] = {
    {"run", "run the plug-in in the stand-in host on the synthetic phantom or on NIfTI files", &runUsage,
     &runQualmira},
};

void listCommands(std::FILE* to) {
    std::fputs("usage: qualmira COMMAND [options]\n\ncommands:\n", to);
    for (const Command& command : kCommands) std::fprintf(to, "  %-8s  %s\n", command.name, command.summary);
    std::fputs("\n'qualmira COMMAND --help' lists a command's options.\n", to);
}

int runCommand(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        listCommands(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    for (const Command& command : kCommands) {
        if (std::strcmp(argv[1], command.name) != 0) continue;
        static const Usage usage = command.usage();
        setCommandName(usage.program.c_str());
        CommandLine line;
        const int answered = parseOrAnswer(usage, argc, argv, 2, line);
        if (answered >= 0) return answered;
        if (!startInterruptionWatch()) {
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
        return runCommand(argc, argv);
    } catch (const std::bad_alloc&) {
        errorLine("there is not enough memory to go on");
    } catch (const std::exception& e) {
        errorLine(e.what());
    }
    return 1;
}
