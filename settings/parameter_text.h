// The parameter file's text read byte by byte: its lines, their kinds, and the settings they set.
#pragma once

#include <cstddef>

#include "settings/decimal_number.h"
#include "settings/quality_settings.h"
#include "settings/setting_table.h"

// What one line's meaning depends on, kept while its bytes stream past; a line of any length
// needs no more than this.
struct ParameterLine {
    unsigned char firstBytes[2];  // as read, for the comment test
    std::size_t readLength;       // bytes as read, counted up to 3 (enough for the short-line test)
    bool hasSeparator;
    bool valueHasY;
    std::size_t keyLength;        // counted up to kLongestSettingKey + 1: longer keys match nothing
    char key[kLongestSettingKey];
    DecimalNumber number;         // from the line's first digit or point
    bool numberOpen;              // the number still takes characters
};

struct ParameterReader {
    QualitySettings* settings;    // written only where a line with a setting's key occurs
    ParameterLine line;
    bool carriageReturnPending;   // a CR whose meaning depends on the next byte
    bool hasCurrentNumber;        // some setting line of this file held a digit or a point
    float currentNumber;          // carries over from line to line
};

void startParameterReader(ParameterReader& reader, QualitySettings& settings);

// The next bytes of the file, in order; a line may be split across calls anywhere.
void feedParameterText(ParameterReader& reader, const char* bytes, std::size_t count);

// The end of the file: the last line counts without a line end.
void finishParameterText(ParameterReader& reader);
