// Where the command finds the plug-in it runs: beside itself, as installed or as built.
#pragma once

#include <string>

// Qualmira.so in ../lib/qualmira/ (installed) or ../ (the build folder) from the program; empty
// when neither holds it.
std::string findPlugin();
