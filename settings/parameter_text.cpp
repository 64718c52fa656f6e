// The parameter file's text read byte by byte: its lines, their kinds, and the settings they set.
#include "settings/parameter_text.h"

namespace {

void startLine(ParameterLine& line) {
    line.firstBytes[0] = 0;
    line.firstBytes[1] = 0;
    line.readLength = 0;
    line.hasSeparator = false;
    line.valueHasY = false;
    line.keyLength = 0;
    startDecimalNumber(line.number);
    line.numberOpen = true;
}

char upperCase(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

inline void addLineByte(ParameterLine& line, char raw) {
    if (line.readLength < 2) line.firstBytes[line.readLength] = static_cast<unsigned char>(raw);
    if (line.readLength < 3) ++line.readLength;
    // The space counts for nothing anywhere in a setting line; other white space is text.
    if (raw == ' ') return;
    char c = upperCase(raw);
    // Until the number begins only a digit or a point matters to it.
    if (line.numberOpen && (decimalNumberFound(line.number) || (c >= '0' && c <= '9') || c == '.')) {
        line.numberOpen = feedDecimalNumber(line.number, c);
    }
    if (line.hasSeparator) {
        if (c == 'Y') line.valueHasY = true;
    } else if (c == ':' || c == '=') {
        line.hasSeparator = true;
    } else if (line.keyLength <= kLongestSettingKey) {
        if (line.keyLength < kLongestSettingKey) line.key[line.keyLength] = c;
        ++line.keyLength;
    }
}

// settingCount() when the line names no setting.
std::size_t findKey(const ParameterLine& line) {
    if (!line.hasSeparator || line.keyLength > kLongestSettingKey) return settingCount();
    return findSettingKey(line.key, line.keyLength);
}

void endLine(ParameterReader& reader) {
    ParameterLine& line = reader.line;
    bool comment = line.readLength >= 2 && line.firstBytes[0] == '/' && line.firstBytes[1] == '/';
    bool shortLine = line.readLength < 3;
    if (!comment && !shortLine) {
        if (decimalNumberFound(line.number)) {
            reader.currentNumber = static_cast<float>(decimalNumberValue(line.number));
            reader.hasCurrentNumber = true;
        }
        std::size_t known = findKey(line);
        if (known < settingCount()) {
            if (bool* flag = settingSwitch(*reader.settings, known)) {
                *flag = line.valueHasY;
            } else if (reader.hasCurrentNumber) {
                // Before any number of the file there is none to take: the setting keeps its value.
                *settingNumber(*reader.settings, known) = reader.currentNumber;
            }
        }
    }
    startLine(line);
}

}  // namespace

void startParameterReader(ParameterReader& reader, QualitySettings& settings) {
    reader.settings = &settings;
    startLine(reader.line);
    reader.carriageReturnPending = false;
    reader.hasCurrentNumber = false;
    reader.currentNumber = 0.0f;
}

void feedParameterText(ParameterReader& reader, const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        char c = bytes[i];
        if (reader.carriageReturnPending) {
            reader.carriageReturnPending = false;
            if (c == '\n') {
                // CR LF ends the line like LF alone.
                endLine(reader);
                continue;
            }
            addLineByte(reader.line, '\r');
        }
        if (c == '\r') {
            reader.carriageReturnPending = true;
        } else if (c == '\n') {
            endLine(reader);
        } else {
            addLineByte(reader.line, c);
        }
    }
}

void finishParameterText(ParameterReader& reader) {
    if (reader.carriageReturnPending) {
        // A CR at the very end is no line end: it belongs to the last line.
        reader.carriageReturnPending = false;
        addLineByte(reader.line, '\r');
    }
    endLine(reader);
}
