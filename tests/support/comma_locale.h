// Switching the test process to a locale with a decimal comma, as a host might run.
#pragma once

#include <string>
#include <vector>

// Sets LC_ALL to the first installed locale whose decimal point is a comma; false (and the C
// locale) when there is none.
bool useCommaLocale();

// The parameter table the log shows for the default settings, line by line.
const std::vector<std::string>& defaultParameterTable();
