// The command's name in front of its lines.
#include "command/terminal/command_name.h"

#include <cstdio>
#include <cstring>

namespace {

// Bounded: a command name is two short words; a longer one is cut.
char current[48] = "qualmira";
char interrupted[64] = "qualmira: interrupted\n";

}  // namespace

void setCommandName(const char* name) {
    std::snprintf(current, sizeof current, "%s", name);
    std::snprintf(interrupted, sizeof interrupted, "%s: interrupted\n", current);
}

const char* commandName() { return current; }

std::string prefixedLine(const std::string& message) { return std::string(current) + ": " + message; }

void errorLine(const std::string& message) { std::fprintf(stderr, "%s: %s\n", current, message.c_str()); }

const char* interruptedLine() { return interrupted; }
