// Whether a name ends in a given ending, exactly or in any mix of letter cases (file endings).
#pragma once

#include <string>

bool endsWith(const std::string& text, const std::string& ending);
// ASCII letters compared without their case; every other byte exactly.
bool endsWithNoCase(const std::string& text, const std::string& ending);
