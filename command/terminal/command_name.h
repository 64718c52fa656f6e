// The name every line the command prints for the user begins with ("qualmira run: ..."), set once
// by the dispatcher for the command that runs.
#pragma once

#include <string>

// `name` is the command as the user typed it ("qualmira run"); copied.
void setCommandName(const char* name);
const char* commandName();

// "NAME: message", and the same as one line on standard error.
std::string prefixedLine(const std::string& message);
void errorLine(const std::string& message);

// "NAME: interrupted\n", prepared beforehand so that a signal's watcher writes it without allocating.
const char* interruptedLine();
