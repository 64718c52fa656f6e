// The parameter file's text read byte by byte: its lines, their kinds, and the settings they set.
#include "settings/parameter_text.h"

#include <cstring>

namespace {

enum class KeyKind { kNumber, kYesNo };

struct KnownKey {
    const char* name;
    KeyKind kind;
    float* ParameterTargets::*number;
    bool* ParameterTargets::*flag;
};

const KnownKey kKnownKeys[] = {
    {"MAX_DEVIATION", KeyKind::kNumber, &ParameterTargets::maxDeviation, nullptr},
    {"SPIKE_DEFINITION", KeyKind::kNumber, &ParameterTargets::spikeDefinition, nullptr},
    {"DELETE_PRESENT_VMPS", KeyKind::kYesNo, nullptr, &ParameterTargets::deletePresentMaps},
    {"ADD_VTC_NAME_TO_VMP_NAMES", KeyKind::kYesNo, nullptr, &ParameterTargets::addVtcNameToMapNames},
    {"CREATE_TSNR_MAP", KeyKind::kYesNo, nullptr, &ParameterTargets::createTsnrMap},
    {"CREATE_OUTLIER_MAP", KeyKind::kYesNo, nullptr, &ParameterTargets::createOutlierMap},
    {"CREATE_LAGGED_AUTOCORR_MAP", KeyKind::kYesNo, nullptr, &ParameterTargets::createAutocorrMap},
    {"WRITE_TEMPORAL_OUTLIERS_TO_LOGTAB", KeyKind::kYesNo, nullptr, &ParameterTargets::outliersToLog},
    // CVS, not CSV: files in use spell it this way.
    {"WRITE_TEMPORAL_OUTLIERS_TO_CVSFILE", KeyKind::kYesNo, nullptr, &ParameterTargets::outliersToCsv},
};

static_assert(sizeof "WRITE_TEMPORAL_OUTLIERS_TO_CVSFILE" - 1 == kLongestKeyLength, "the longest key must fit");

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
    } else if (line.keyLength <= kLongestKeyLength) {
        if (line.keyLength < kLongestKeyLength) line.key[line.keyLength] = c;
        ++line.keyLength;
    }
}

const KnownKey* findKey(const ParameterLine& line) {
    if (!line.hasSeparator || line.keyLength > kLongestKeyLength) return nullptr;
    for (const KnownKey& known : kKnownKeys) {
        if (std::strlen(known.name) == line.keyLength && std::memcmp(known.name, line.key, line.keyLength) == 0) {
            return &known;
        }
    }
    return nullptr;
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
        const KnownKey* known = findKey(line);
        if (known != nullptr && known->kind == KeyKind::kYesNo) {
            *(reader.targets.*(known->flag)) = line.valueHasY;
        } else if (known != nullptr && reader.hasCurrentNumber) {
            // Before any number of the file there is none to take: the setting keeps its value.
            *(reader.targets.*(known->number)) = reader.currentNumber;
        }
    }
    startLine(line);
}

}  // namespace

void startParameterReader(ParameterReader& reader, const ParameterTargets& targets) {
    reader.targets = targets;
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
