// Switching the test process to a locale with a decimal comma, as a host might run.
#pragma once

#include <string>
#include <vector>

// Sets LC_ALL to the first installed locale whose decimal point is a comma; false (and the C
// locale) when there is none.
bool useCommaLocale();

// The comma locale for the life of the object (when one is installed: `active`), then the
// locale that was in force before.
class CommaLocale {
public:
    CommaLocale();
    ~CommaLocale();
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    bool active = false;

private:
    std::string saved_;
};

// The parameter table the log shows for the default settings, line by line.
const std::vector<std::string>& defaultParameterTable();
