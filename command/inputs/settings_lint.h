// What a settings file makes the plug-in do that a person reading the file would not expect: one
// warning line each, told before the run. The plug-in's reading rules stay as they are.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// At most this many warnings are listed; a last line says how many more there were.
constexpr std::size_t kSettingsWarningsShown = 20;

// The warnings for the settings file's bytes, in the order of the file: first what its encoding
// or line ends do to the whole file, then one line per surprise, each led by "line N: " (lines
// counted as the plug-in counts them, ending at a line feed). Empty for a file that reads as it
// looks.
std::vector<std::string> settingsFileWarnings(const std::string& bytes);
