// Fuzzing the parameter reader: any bytes, fed whole or in pieces, read like a whole-line reader.
#include <charconv>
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

namespace {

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
    if (integer.empty() && fraction.empty()) return 0.0f;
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
            auto r = std::from_chars(t.data() + digits, t.data() + j, e);
            if (r.ec == std::errc::result_out_of_range) e = std::numeric_limits<long long>::max() / 4;
            exponent = negative ? -e : e;
        }
    }
    double value = 0.0;
    auto r = std::from_chars(t.data(), t.data() + end, value);
    check(r.ptr == t.data() + end || r.ec != std::errc(), "from_chars stopped early in the reference");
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

void wholeTextLine(const std::string& line, QualitySettings& s, bool& hasNumber, float& number) {
    if (line.size() >= 2 && line[0] == '/' && line[1] == '/') return;
    if (line.size() < 3) return;
    std::string t;
    for (char c : line) {
        if (c == ' ') continue;
        t += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    std::size_t separator = t.find_first_of(":=");
    std::size_t numberAt = t.find_first_of("0123456789.");
    if (numberAt != std::string::npos) {
        number = wholeTextNumber(t.substr(numberAt));
        hasNumber = true;
    }
    if (separator == std::string::npos) return;
    std::string key = t.substr(0, separator);
    bool yes = t.find('Y', separator + 1) != std::string::npos;
    if (key == "MAX_DEVIATION" && hasNumber) s.maxDeviation = number;
    if (key == "SPIKE_DEFINITION" && hasNumber) s.spikeDefinition = number;
    if (key == "DELETE_PRESENT_VMPS") s.deletePresentMaps = yes;
    if (key == "ADD_VTC_NAME_TO_VMP_NAMES") s.addVtcNameToMapNames = yes;
    if (key == "CREATE_TSNR_MAP") s.createTsnrMap = yes;
    if (key == "CREATE_OUTLIER_MAP") s.createOutlierMap = yes;
    if (key == "CREATE_LAGGED_AUTOCORR_MAP") s.createAutocorrMap = yes;
    if (key == "WRITE_TEMPORAL_OUTLIERS_TO_LOGTAB") s.outliersToLog = yes;
    if (key == "WRITE_TEMPORAL_OUTLIERS_TO_CVSFILE") s.outliersToCsv = yes;
}

QualitySettings wholeTextSettings(const std::string& text) {
    QualitySettings s = defaultQualitySettings();
    bool hasNumber = false;
    float number = 0.0f;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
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

ParameterTargets targetsOf(QualitySettings& s) {
    return {&s.maxDeviation,     &s.spikeDefinition,   &s.deletePresentMaps, &s.createTsnrMap,
            &s.createOutlierMap, &s.createAutocorrMap, &s.outliersToLog,     &s.outliersToCsv,
            &s.addVtcNameToMapNames};
}

// Pieces sized from a seed, so that lines, CR LF pairs and numbers get split everywhere.
QualitySettings streamedSettings(const char* data, std::size_t size, std::uint32_t seed) {
    QualitySettings s = defaultQualitySettings();
    ParameterReader reader;
    startParameterReader(reader, targetsOf(s));
    std::size_t at = 0;
    while (at < size) {
        std::size_t piece = size - at;
        if (seed != 0) {
            seed = seed * 1103515245u + 12345u;
            piece = std::min<std::size_t>(piece, 1 + (seed >> 16) % 17);
        }
        feedParameterText(reader, data + at, piece);
        at += piece;
    }
    finishParameterText(reader);
    return s;
}

bool same(const QualitySettings& a, const QualitySettings& b) {
    return std::memcmp(&a.maxDeviation, &b.maxDeviation, sizeof(float)) == 0 &&
           std::memcmp(&a.spikeDefinition, &b.spikeDefinition, sizeof(float)) == 0 &&
           a.deletePresentMaps == b.deletePresentMaps && a.createTsnrMap == b.createTsnrMap &&
           a.createOutlierMap == b.createOutlierMap && a.createAutocorrMap == b.createAutocorrMap &&
           a.outliersToLog == b.outliersToLog && a.outliersToCsv == b.outliersToCsv &&
           a.addVtcNameToMapNames == b.addVtcNameToMapNames;
}

// ---- The table: each line as the C library prints it in the C locale. ----

std::vector<std::string> tableLines;

std::int32_t QUALMIRA_HOST_CALL recordLine(const char* text) {
    std::size_t length = std::strlen(text);
    check(length <= 255, "a table line is longer than 255 characters");
    tableLines.emplace_back(text, length);
    return 1;
}

std::string printed(const char* format, const char* yesNo) {
    char line[256];
    std::snprintf(line, sizeof line, format, yesNo);
    return line;
}

std::string printed(const char* format, double value) {
    char line[256];
    std::snprintf(line, sizeof line, format, value);
    return line;
}

const char* yn(bool value) { return value ? "Yes" : "No "; }

void checkTable(const QualitySettings& s) {
    tableLines.clear();
    hostFunctions.scLogText = &recordLine;
    logParameterTable(s.maxDeviation, s.spikeDefinition, s.deletePresentMaps, s.createTsnrMap, s.createOutlierMap,
                      s.createAutocorrMap, s.outliersToLog, s.outliersToCsv, s.addVtcNameToMapNames);
    hostFunctions.scLogText = nullptr;
    const std::string expected[] = {
        "===== The following parameters are used =====",
        printed("| Delete Present VMPS: %s                  |", yn(s.deletePresentMaps)),
        printed("| Add VTC Name to VMP Names: %s            |", yn(s.addVtcNameToMapNames)),
        printed("| Create TSNR Map: %s                      |", yn(s.createTsnrMap)),
        printed("| Create Lagged Autocorrelation Map: %s    |", yn(s.createAutocorrMap)),
        printed("| Create Outlier Map: %s                   |", yn(s.createOutlierMap)),
        printed("| Maximum Deviation: %1.1f                    |", double(s.maxDeviation)),
        printed("| Spike Definition: %1.1f                     |", double(s.spikeDefinition)),
        printed("| Write temporal outliers to Logtab: %s    |", yn(s.outliersToLog)),
        printed("| Write temporal outliers to CSV file: %s  |", yn(s.outliersToCsv)),
        "=============================================",
    };
    check(tableLines.size() == 11, "the table has not eleven lines");
    for (std::size_t i = 0; i < 11; ++i) check(tableLines[i] == expected[i], "a table line differs from printf");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    QualitySettings whole = streamedSettings(text, size, 0);
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < size && i < 4; ++i) seed = seed * 31 + data[i];
    QualitySettings pieces = streamedSettings(text, size, seed | 1);
    check(same(whole, pieces), "pieces read differently from the whole text");
    QualitySettings reference = wholeTextSettings(std::string(text, size));
    check(same(whole, reference), "the reader differs from the whole-line reference");
    checkTable(whole);
    return 0;
}
