// One phantom scan's folder below --out of `qualmira phantom-qa`: its images as NIfTI, its page,
// phantom_qa.json and, last, results.json; written whole or not at all, replacing an earlier one.
#pragma once

#include <string>

#include "command/measures/phantom_scan.h"

constexpr const char kPhantomRecordName[] = "phantom_qa.json";
constexpr const char kPhantomPageName[] = "phantom_qa.html";

// False with `error` set when the folder cannot be written (the earlier one then stays).
bool writePhantomFolder(const PhantomScan& scan, const std::string& folder, const std::string& out,
                        std::string& error);
