// Writing a whole text to a file descriptor, across short writes and interrupted calls.
#pragma once

#include <string>

// False when the descriptor takes no more (errno says why).
bool writeAllTo(int fd, const std::string& text);
