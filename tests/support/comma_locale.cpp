// Switching the test process to a locale with a decimal comma, and the default parameter table.
#include "tests/support/comma_locale.h"

#include <clocale>

// Locale names differ between systems, so the candidates are tried in order. setlocale returning
// non-null is not enough: the decimal point must really be a comma.
bool useCommaLocale() {
    const char* names[] = {
#if defined(_WIN32)
        "German", "de-DE", "German_Germany.1252",
#endif
        "de_DE.UTF-8", "de_DE.utf8", "de_DE"};
    for (const char* name : names) {
        if (std::setlocale(LC_ALL, name) != nullptr && std::localeconv()->decimal_point[0] == ',') return true;
    }
    // A name that was accepted but has another decimal point would still be in force here.
    std::setlocale(LC_ALL, "C");
    return false;
}

// The name is copied into a string because later setlocale calls may overwrite the returned
// buffer.
CommaLocale::CommaLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {
    active = useCommaLocale();
    // The failed search left "C" in force, which need not be the caller's locale.
    if (!active) std::setlocale(LC_ALL, saved_.c_str());
}

CommaLocale::~CommaLocale() { std::setlocale(LC_ALL, saved_.c_str()); }

const std::vector<std::string>& defaultParameterTable() {
    static const std::vector<std::string> table = {
        "===== The following parameters are used =====",
        "| Delete Present VMPS: Yes                  |",
        "| Add VTC Name to VMP Names: Yes            |",
        "| Create TSNR Map: Yes                      |",
        "| Create Lagged Autocorrelation Map: No     |",
        "| Create Outlier Map: Yes                   |",
        "| Maximum Deviation: 4.0                    |",
        "| Spike Definition: 3.0                     |",
        "| Write temporal outliers to Logtab: No     |",
        "| Write temporal outliers to CSV file: Yes  |",
        "=============================================",
    };
    return table;
}
