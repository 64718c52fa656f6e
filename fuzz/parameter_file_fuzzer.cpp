// Fuzzing the parameter reader: any bytes, fed whole or in pieces, read like a whole-line reader.
#include <charconv>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "host/host_functions.h"
#include "settings/quality_settings.h"
#include "settings/parameter_table.h"
#include "settings/parameter_text.h"
#include "settings/setting_table.h"

namespace {

// Reads the same input three times: whole through the streaming reader, again in small pieces, and
// through a plain reference that splits the text into lines first. The three sets of settings must
// agree, and the table logged for them must match rows built here with snprintf. wholeTextSettings
// hands lines to wholeTextLine, which calls wholeTextNumber; streamedSettings makes the reader's
// start, feed and finish calls in that order. A mismatch ends in check, which aborts so that the
// fuzzer records the input.
void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "parameter_file_fuzzer: %s\n", what);
        std::abort();
    }
}

// ---- A plain reader over whole lines, written the obvious way, to compare against. ----

float wholeTextNumber(const std::string& t) {
    // t begins with a digit or a point.
    std::size_t i = 0;
    std::string integer, fraction;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') integer += t[i++];
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') fraction += t[i++];
    }
    // A lone point has no digits and counts as 0, without reaching from_chars, which would find no
    // number there.
    if (integer.empty() && fraction.empty()) return 0.0f;
    // The number ends here unless a full exponent follows: "4E" and "4E+" both read as 4, since
    // the E joins in only with a digit behind it.
    std::size_t end = i;
    std::int64_t exponent = 0;
    if (i < t.size() && t[i] == 'E') {
        std::size_t j = i + 1;
        bool negative = false;
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) negative = t[j++] == '-';
        std::size_t digits = j;
        while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
        if (j > digits) {
            end = j;
            long long e = 0;
            // A run of digits too long for e leaves it at 0, so the range error has to be tested
            // as well, or such an exponent would count as none.
            auto r = std::from_chars(t.data() + digits, t.data() + j, e);
            // Clamped so that adding the digits' magnitude cannot overflow; any such exponent is out of range.
            if (r.ec == std::errc::result_out_of_range || e > std::numeric_limits<long long>::max() / 4)
                e = std::numeric_limits<long long>::max() / 4;
            exponent = negative ? -e : e;
        }
    }
    double value = 0.0;
    auto r = std::from_chars(t.data(), t.data() + end, value);
    check(r.ptr == t.data() + end || r.ec != std::errc(), "from_chars stopped early in the reference");
    // Overflow and underflow give the same error, so the digits have to tell them apart. 10E400
    // has magnitude 2, sum 402, and becomes infinity; 0.001E-400 has magnitude -2, sum -402, and
    // becomes 0.
    if (r.ec == std::errc::result_out_of_range) {
        // Decimal magnitude: where the first non-zero digit stands, then the exponent.
        std::size_t firstInteger = integer.find_first_not_of('0');
        std::int64_t magnitude;
        if (firstInteger != std::string::npos) {
            magnitude = static_cast<std::int64_t>(integer.size() - firstInteger);
        } else {
            std::size_t firstFraction = fraction.find_first_not_of('0');
            if (firstFraction == std::string::npos) return 0.0f;
            magnitude = -static_cast<std::int64_t>(firstFraction);
        }
        value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return static_cast<float>(value);
}

// hasNumber and number belong to the caller and outlive the line: a number setting whose own line
// holds no number takes the last one read, and keeps its value if there was none.
void wholeTextLine(const std::string& line, QualitySettings& s, bool& hasNumber, float& number) {
    if (line.size() >= 2 && line[0] == '/' && line[1] == '/') return;
    if (line.size() < 3) return;
    std::string t;
    for (char c : line) {
        if (c == ' ') continue;
        t += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    // Spaces are gone and letters are upper-case by now: "max_deviation = 2.5" has become
    // MAX_DEVIATION=2.5, with the separator at 13 and the number at 14.
    std::size_t separator = t.find_first_of(":=");
    std::size_t numberAt = t.find_first_of("0123456789.");
    if (numberAt != std::string::npos) {
        // Taken before the separator is looked at, so a line without : or = still changes the
        // number that later lines may use.
        number = wholeTextNumber(t.substr(numberAt));
        hasNumber = true;
    }
    if (separator == std::string::npos) return;
    std::string key = t.substr(0, separator);
    bool yes = t.find('Y', separator + 1) != std::string::npos;
    for (std::size_t i = 0; i < settingCount(); ++i) {
        if (key != settingAt(i).key) continue;
        if (settingAt(i).kind == SettingKind::kSwitch) {
            *settingSwitch(s, i) = yes;
        } else if (hasNumber) {
            *settingNumber(s, i) = number;
        }
    }
}

QualitySettings wholeTextSettings(const std::string& text) {
    QualitySettings s = defaultQualitySettings();
    bool hasNumber = false;
    float number = 0.0f;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        // What follows the last line feed is a line too, and keeps a CR at its end. Text that ends
        // in a line feed leaves an empty rest, which wholeTextLine drops as too short.
        if (end == std::string::npos) {
            wholeTextLine(text.substr(start), s, hasNumber, number);
            return s;
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        wholeTextLine(line, s, hasNumber, number);
        start = end + 1;
    }
}

// ---- The reader under test. ----

// Pieces sized from a seed, so that lines, CR LF pairs and numbers get split everywhere.
QualitySettings streamedSettings(const char* data, std::size_t size, std::uint32_t seed) {
    QualitySettings s = defaultQualitySettings();
    ParameterReader reader;
    startParameterReader(reader, s);
    std::size_t at = 0;
    while (at < size) {
        std::size_t piece = size - at;
        if (seed != 0) {
            // The upper half of the new seed picks 1 to 17 bytes. Seed 1 becomes 1103527590, whose
            // upper half is 16838, so the first piece has 9 bytes, or fewer if less is left.
            seed = seed * 1103515245u + 12345u;
            piece = std::min<std::size_t>(piece, 1 + (seed >> 16) % 17);
        }
        feedParameterText(reader, data + at, piece);
        at += piece;
    }
    finishParameterText(reader);
    return s;
}

// Numbers are compared by their bytes, so 0 and -0 differ while two NaNs with the same bits are
// equal, unlike with ==.
bool same(const QualitySettings& a, const QualitySettings& b) {
    for (std::size_t i = 0; i < settingCount(); ++i) {
        if (settingAt(i).kind == SettingKind::kSwitch) {
            if (*settingSwitch(a, i) != *settingSwitch(b, i)) return false;
        } else if (std::memcmp(settingNumber(a, i), settingNumber(b, i), sizeof(float)) != 0) {
            return false;
        }
    }
    return true;
}

// ---- The table: each line as the C library prints it in the C locale. ----

std::vector<std::string> tableLines;

// Takes the place of the host's log function. It is handed nothing but the text, hence the shared
// tableLines, and it copies the text so that the line outlives the call.
std::int32_t QUALMIRA_HOST_CALL recordLine(const char* text) {
    std::size_t length = std::strlen(text);
    check(length <= 255, "a table line is longer than 255 characters");
    tableLines.emplace_back(text, length);
    return 1;
}

// A row as printf pads it: the label, the value, then as many spaces as make a three-character
// value end at column 45.
std::string printedRow(const SettingInfo& setting, const char* valueFormat, ...) {
    char value[256];
    va_list args;
    va_start(args, valueFormat);
    std::vsnprintf(value, sizeof value, valueFormat, args);
    va_end(args);
    char line[256];
    // Fills the row up to column 44. A label of 20 characters gives 44 - 27 = 17 spaces; a value
    // of four characters, such as 10.0, pushes the closing bar to column 46.
    int padding = 45 - 1 - int(2 + std::strlen(setting.logLabel) + 2 + 3);
    std::snprintf(line, sizeof line, "| %s: %s%*s|", setting.logLabel, value, padding, "");
    return line;
}

void checkTable(const QualitySettings& s) {
    tableLines.clear();
    hostFunctions.scLogText = &recordLine;
    logParameterTable(s);
    hostFunctions.scLogText = nullptr;
    std::vector<std::string> expected = {"===== The following parameters are used ====="};
    for (std::size_t row = 0; row < settingCount(); ++row) {
        std::size_t i = settingInLogRow(row);
        check(i < settingCount(), "a row of the table shows no setting");
        if (settingAt(i).kind == SettingKind::kSwitch) {
            expected.push_back(printedRow(settingAt(i), "%s", *settingSwitch(s, i) ? "Yes" : "No "));
        } else {
            expected.push_back(printedRow(settingAt(i), "%1.1f", double(*settingNumber(s, i))));
        }
    }
    expected.push_back("=============================================");
    // The counts must match before the loop uses positions of expected to index tableLines.
    check(tableLines.size() == expected.size(), "the table has not one line per setting and its frame");
    for (std::size_t i = 0; i < expected.size(); ++i)
        check(tableLines[i] == expected[i], "a table line differs from printf");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    QualitySettings whole = streamedSettings(text, size, 0);
    // The seed comes from the first four bytes at most, so a replayed input is cut the same way
    // again. Its lowest bit is set below because 0 would mean the whole text in one piece.
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < size && i < 4; ++i) seed = seed * 31 + data[i];
    QualitySettings pieces = streamedSettings(text, size, seed | 1);
    check(same(whole, pieces), "pieces read differently from the whole text");
    QualitySettings reference = wholeTextSettings(std::string(text, size));
    check(same(whole, reference), "the reader differs from the whole-line reference");
    checkTable(whole);
    return 0;
}
