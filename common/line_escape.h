// One text on one line: backslashes and line ends escaped, so that a line-based record (between
// processes, in a job script) can carry any text and give it back unchanged.
#pragma once

#include <string>

// "\" as "\\", a line feed as "\n", a carriage return as "\r"; every other byte as it is.
std::string escapedLine(const std::string& text);
// The text escapedLine was given; a lone backslash at the end stays as it is.
std::string unescapedLine(const std::string& line);
