// What a settings file makes the plug-in do that a person reading it would not expect.
#include "command/inputs/settings_lint.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "command/inputs/settings_in_force.h"
#include "settings/decimal_number.h"
#include "settings/setting_table.h"

namespace {

// The nearest known key is named when it is at most this many edits away.
constexpr std::size_t kNearestKeyEdits = 3;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isKeyCharacter(char c) { return (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_'; }
char upperCase(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

std::string floatText(float value) {
    char text[32];
    // to_chars writes the shortest text that reads back as the same float, so 0.1f shows as 0.1.
    // It adds no terminating zero, which is why the string is built from the end pointer.
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string hexByte(unsigned char c) {
    const char* digits = "0123456789ABCDEF";
    // The high four bits give the first digit and the low four the second: 239 is 14 * 16 + 15, so
    // it shows as 0xEF. The argument must be unsigned, or a byte above 127 could index before the
    // digits.
    return std::string("0x") + digits[c >> 4] + digits[c & 15];
}

// A character of a key as the user should read it in a message.
std::string characterName(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\t') return "a tab";
    if (c == '\r') return "a carriage return";
    if (u < 32 || u >= 127) return "byte " + hexByte(u);
    return std::string("'") + c + "'";
}

// Makes a key printable for a message: a tab or a byte outside printable ASCII is written out in
// angle brackets, so a key that looks right but holds such a byte can be told from the real one.
std::string shownKey(const std::string& key) {
    std::string out;
    for (char c : key) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\t') {
            out += "<tab>";
        } else if (u < 32 || u >= 127) {
            out += "<" + hexByte(u) + ">";
        } else {
            out += c;
        }
    }
    return out;
}

// Counts the insertions, deletions and replacements that turn `a` into `b`, keeping one row of the
// usual table. Before row i is worked out, row[j] holds the distance from the first i - 1
// characters of `a` to the first j of `b`. For `AB` and `AC` the rows are 0 1 2, then 1 0 1, then
// 2 1 1, so the distance is 1.
std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The old value is saved before it is overwritten, because the next column needs it as
            // its diagonal.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known key nearest to `key` (its odd characters left out), or empty when none is near.
std::string nearestKey(const std::string& key) {
    std::string clean;
    for (char c : key)
        if (isKeyCharacter(c)) clean += c;
    if (clean.empty()) return {};
    // Starting one above the limit means that only a key within the limit can replace it. The
    // comparison is strict, so among equally near keys the first in the table is named.
    std::size_t best = kNearestKeyEdits + 1;
    std::string nearest;
    for (std::size_t i = 0; i < settingCount(); ++i) {
        const std::size_t d = editDistance(clean, settingAt(i).key);
        if (d < best) best = d, nearest = settingAt(i).key;
    }
    return nearest;
}

// One line as the plug-in reads it: spaces removed, letters upper-cased, split at the first
// separator, its number from the first digit or point.
struct LineReading {
    std::string raw;   // as in the file, without its line end
    std::string text;  // spaces removed, upper case
    std::size_t separator = std::string::npos;
    std::size_t numberStart = std::string::npos;
    float number = 0.0f;
};

// The number is searched for from the start of the line, not from the separator, so a digit in the
// key is found first. Because spaces are gone by then, `1 000` is seen as `1000`. Positions in the
// result count in `text`, not in `raw`.
LineReading readLine(const std::string& raw) {
    LineReading r;
    r.raw = raw;
    for (char c : raw)
        if (c != ' ') r.text += upperCase(c);
    r.separator = r.text.find_first_of(":=");
    for (std::size_t i = 0; i < r.text.size(); ++i) {
        if (isDigit(r.text[i]) || r.text[i] == '.') {
            r.numberStart = i;
            break;
        }
    }
    if (r.numberStart != std::string::npos)
        r.number = static_cast<float>(
            readDecimalNumber(r.text.data() + r.numberStart, r.text.size() - r.numberStart));
    return r;
}

// Where a comment mark that the plug-in does not know as one starts in `text` after `from`.
std::size_t commentMarkAfter(const std::string& text, std::size_t from) {
    // npos is the largest value of its type, so the minimum is the earliest mark found, and stays
    // npos when there is none. Callers can therefore compare the result with a position without
    // testing it first.
    std::size_t best = std::string::npos;
    for (const char* mark : {"//", ";", "#"}) best = std::min(best, text.find(mark, from));
    return best;
}

// The word of `raw` around its first Y after `from`.
std::string wordWithY(const std::string& raw, std::size_t from) {
    const std::size_t y = raw.find_first_of("yY", from);
    if (y == std::string::npos) return {};
    // The word is cut from the raw line because `text` has lost its spaces: there `maybe later`
    // would run together as one word.
    auto inWord = [](char c) { return (upperCase(c) >= 'A' && upperCase(c) <= 'Z') || isDigit(c); };
    std::size_t start = y, end = y + 1;
    while (start > 0 && inWord(raw[start - 1])) --start;
    while (end < raw.size() && inWord(raw[end])) ++end;
    return raw.substr(start, end - start);
}

// What is carried from line to line while a file is checked. The current number is the last one
// read on an earlier line, which a numeric key without a number of its own takes over.
struct FileReading {
    std::vector<std::string> warnings;
    bool haveCurrentNumber = false;
    float currentNumber = 0.0f;
    std::size_t currentNumberLine = 0;
    // Indexed like the setting table; 0 means not given yet, which works because lines count from
    // 1.
    std::vector<std::size_t> keyLine = std::vector<std::size_t>(settingCount(), 0);
    bool markOnFirstLine = false;  // line 1 begins with a UTF-8 byte-order mark, told already
};

void warn(FileReading& f, std::size_t line, const std::string& text) {
    f.warnings.push_back("line " + std::to_string(line) + ": " + text);
}

// The kind of a line that looks like a comment and is none, or empty.
std::string falseComment(const std::string& raw) {
    // Tabs and spaces before the mark are skipped, so an indented `#` is recognised as well. The
    // case of `//` needs an indent, since at the very start it is a real comment.
    const std::size_t first = raw.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    if (raw[first] == ';' || raw[first] == '#')
        return std::string("it starts with '") + raw[first] + "', which marks no comment";
    if (first > 0 && raw.compare(first, 2, "//") == 0) return "its // does not stand at the very start of the line";
    return {};
}

// Added to warnings about lines that set nothing: their number is not lost, as a later key without
// one would take it.
std::string numberTail(const LineReading& r) {
    return r.numberStart == std::string::npos
               ? std::string()
               : "; its number " + floatText(r.number) + " still becomes the current number";
}

// Checks the value of a numeric key. It must run before lintLine stores this line's number,
// because `currentNumber` has to be the one from the lines before. A line can draw several
// warnings here, for example for both a minus sign and a decimal comma.
void lintNumber(FileReading& f, std::size_t line, const LineReading& r, const std::string& key) {
    const std::string& t = r.text;
    if (r.numberStart == std::string::npos) {
        if (f.haveCurrentNumber)
            warn(f, line, key + " holds no digit or point: by the plug-in's rules it takes the current number, " +
                              floatText(f.currentNumber) + " from line " + std::to_string(f.currentNumberLine));
        else
            warn(f, line, key + " holds no digit or point, and no line before it held one: " + key +
                              " keeps the value it had");
        return;
    }
    const std::string becomes = key + " becomes " + floatText(r.number);
    const std::size_t mark = commentMarkAfter(t, r.separator + 1);
    // True only when a mark was found between the separator and the number. In `KEY=;5` the mark
    // is at 4 and the number at 5, so the 5 is still the value although it looks commented out.
    if (mark < r.numberStart)
        warn(f, line, "its number stands after '" + t.substr(mark, t[mark] == '/' ? 2 : 1) +
                          "', which marks no comment: the plug-in reads the rest of the line as the value, so " +
                          becomes);
    // The position test makes sure that the minus sign belongs to the value: in `KEY=-5` the
    // separator is at 3 and the number at 5, leaving room for the sign at 4.
    if (r.numberStart > r.separator + 1 && t[r.numberStart - 1] == '-')
        warn(f, line, "the plug-in drops the minus sign: " + becomes);
    std::size_t end = r.numberStart;
    bool point = false;
    while (end < t.size() && (isDigit(t[end]) || (t[end] == '.' && !point))) point |= t[end++] == '.';
    // A digit must follow the comma, so `5, as before` draws no warning. For `1,5` the scan stops
    // at the comma, and the text shown is the whole `1,5`.
    if (end + 1 < t.size() && t[end] == ',' && isDigit(t[end + 1])) {
        std::size_t after = end + 1;
        while (after < t.size() && isDigit(t[after])) ++after;
        warn(f, line, t.substr(r.numberStart, after - r.numberStart) + " is read up to the comma (the decimal mark " +
                          "is a point): " + becomes);
    }
}

void lintSwitch(FileReading& f, std::size_t line, const LineReading& r, const std::string& key) {
    const std::string value = r.text.substr(r.separator + 1);
    const std::size_t mark = commentMarkAfter(value, 0);
    const std::size_t y = value.find('Y');
    // Only a Y behind the mark is worth telling. In `KEY = No // maybe` the value is `NO//MAYBE`,
    // with the mark at 2 and the Y at 4, so the switch is on against its plain meaning. In `KEY =
    // Yes // note` the Y comes first and nothing is said.
    if (y != std::string::npos && mark < y) {
        // The separator and the mark are found again in the raw line, since removing spaces has
        // shifted the positions.
        const std::size_t rawSeparator = r.raw.find_first_of(":=");
        const std::size_t rawMark = commentMarkAfter(r.raw, rawSeparator + 1);
        warn(f, line, key + " is on: the plug-in takes the whole rest of the line as its value, and \"" +
                          wordWithY(r.raw, rawMark) + "\" after '" + value.substr(mark, value[mark] == '/' ? 2 : 1) +
                          "' holds a Y");
        return;
    }
    // With no mark the whole value is taken. The text is upper case already, so `true` and `On`
    // match too.
    const std::string before = value.substr(0, mark);
    if (y == std::string::npos && (before == "1" || before == "TRUE" || before == "ON" || before == "ENABLED"))
        warn(f, line, key + " is off: only a Y in the value turns a switch on (write Yes)");
}

// Takes one line through the checks in order: its form, then its key, then its value, then the
// number it leaves behind. A line that sets nothing still reaches the last step.
void lintLine(FileReading& f, std::size_t line, const std::string& raw) {
    if (raw.size() >= 2 && raw[0] == '/' && raw[1] == '/') return;  // a comment
    // The length counts spaces, since it is taken from the line as it stands in the file.
    if (raw.size() < 3) return;                                    // a short line: ignored
    const LineReading r = readLine(raw);
    // The byte-order mark has already been told with its effect on this line; a second warning
    // about an unknown key would only repeat it.
    const bool markedFirst = line == 1 && f.markOnFirstLine;
    const std::size_t returnInside = raw.find('\r');
    if (returnInside != std::string::npos)
        warn(f, line, "it holds a carriage return that does not end it (the plug-in ends lines at line feeds): "
                      "what follows is read as part of line " + std::to_string(line));
    const std::string falseMark = falseComment(raw);
    const bool blank = r.text.find_first_not_of("\t\r") == std::string::npos;
    // The table's size stands for no known key, so the value checks below are skipped unless a
    // lookup succeeds.
    std::size_t known = settingCount();
    if (!falseMark.empty()) {
        if (!markedFirst)
            warn(f, line, falseMark + " (only // at the very start of a line does): the plug-in reads it as a "
                                      "setting line and it sets nothing" + numberTail(r));
    } else if (r.separator == std::string::npos) {
        if (!blank && !markedFirst) warn(f, line, "it has no '=' or ':', so it sets nothing" + numberTail(r));
    } else {
        const std::string key = r.text.substr(0, r.separator);
        known = findSettingKey(key.data(), key.size());
        if (known == settingCount() && !markedFirst) {
            if (key.empty()) {
                warn(f, line, "no key stands before the '" + r.text.substr(r.separator, 1) + "', so it sets nothing" +
                                  numberTail(r));
            } else {
                // The first character that cannot be in a key is named, as it is often the whole
                // cause: a tab before the `=` makes a familiar key unknown.
                const auto odd = std::find_if(key.begin(), key.end(), [](char c) { return !isKeyCharacter(c); });
                const std::string nearest = nearestKey(key);
                warn(f, line, shownKey(key) + " is not a key the plug-in knows" +
                                  (odd != key.end() ? ": " + characterName(*odd) + " inside a key is part of it" : "") +
                                  (nearest.empty() ? "" : " (the nearest is " + nearest + ")") +
                                  ", so the line sets nothing" + numberTail(r));
            }
        }
    }
    if (known < settingCount()) {
        const std::string key = settingAt(known).key;
        // A repeated key keeps its first line number, so a third use also points to the first. Its
        // value is checked as usual, because the last one decides.
        if (f.keyLine[known] != 0)
            warn(f, line, key + " is given again (first on line " + std::to_string(f.keyLine[known]) +
                              "): the last line decides");
        else
            f.keyLine[known] = line;
        if (settingAt(known).kind == SettingKind::kNumber)
            lintNumber(f, line, r, key);
        else
            lintSwitch(f, line, r, key);
    }
    // Done after the checks and for lines with unknown keys as well, in keeping with what
    // numberTail tells the user.
    if (r.numberStart != std::string::npos) {
        f.haveCurrentNumber = true;
        f.currentNumber = r.number;
        f.currentNumberLine = line;
    }
}

// Compares the settings as shown in a report, so two numbers are equal here when their texts are.
bool sameSettings(const QualitySettings& a, const QualitySettings& b) {
    return settingsRows(a) == settingsRows(b);
}

// A file of UTF-16 text: its mark, or NUL bytes in a quarter of it or more.
bool isUtf16(const std::string& bytes, bool& marked) {
    marked = bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
    // Plain Latin text in UTF-16 has a NUL in every second byte, well above the quarter asked for.
    // With 8 bytes, 2 NULs are enough, as 2 * 4 reaches 8.
    const auto nuls = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\0'));
    return marked || (bytes.size() >= 2 && nuls * 4 >= bytes.size());
}

// `from` may equal the size, which gives an empty line, but must not exceed it, or substr throws.
std::string firstLineOf(const std::string& bytes, std::size_t from) {
    const std::size_t end = bytes.find('\n', from);
    std::string line = bytes.substr(from, end == std::string::npos ? std::string::npos : end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// What the encoding or the line ends do to the whole file; false when no line can be read apart.
bool lintEncoding(FileReading& f, const std::string& bytes) {
    bool marked = false;
    if (isUtf16(bytes, marked)) {
        // The bytes are run through the plug-in's reader to see whether anything changes, so the
        // warning states the real effect instead of assuming one.
        const bool defaults = sameSettings(settingsInForce(true, bytes), defaultQualitySettings());
        f.warnings.push_back(std::string("it is UTF-16 text") +
                             (marked ? " (it begins with a UTF-16 byte-order mark)" : "") +
                             ": the plug-in reads single-byte text, so " +
                             (defaults ? "no line of it sets anything" : "its lines do not read as written") +
                             "; save it as plain text (ASCII)");
        return false;
    }
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        // The line is read from behind the three bytes of the mark to learn what it was meant to
        // be: a comment, a known key or something else. Only the first two have an effect worth
        // adding.
        const LineReading first = readLine(firstLineOf(bytes, 3));
        std::string effect;
        if (first.raw.compare(0, 2, "//") == 0) {
            effect = ", so that line is no comment";
        } else if (first.separator != std::string::npos) {
            const std::string key = first.text.substr(0, first.separator);
            if (findSettingKey(key.data(), key.size()) < settingCount()) effect = ", so its " + key + " sets nothing";
        }
        f.warnings.push_back("it begins with a UTF-8 byte-order mark, which the plug-in reads as part of line 1" +
                             effect + "; save it as plain text without the mark");
        f.markOnFirstLine = true;
    }
    const std::size_t firstReturn = bytes.find('\r');
    // A lone carriage return as the last byte does not count, since no further text follows it to
    // be joined to the line.
    if (bytes.find('\n') == std::string::npos && firstReturn != std::string::npos && firstReturn + 1 < bytes.size()) {
        f.warnings.push_back("its lines end in a carriage return alone: the plug-in ends lines at line feeds only and "
                             "reads the whole file as one line; save it with LF or CR LF line ends");
        return false;
    }
    return true;
}

}  // namespace

// The whole-file checks come first and their warnings stay in front. When they find that lines
// cannot be told apart, the line checks are left out, as their warnings would mislead.
std::vector<std::string> settingsFileWarnings(const std::string& bytes) {
    FileReading f;
    if (lintEncoding(f, bytes)) {
        std::size_t line = 1;
        // The test on `start` keeps a final line feed from adding an empty line: `A=1` and a line
        // feed is one line, and an empty file has none.
        for (std::size_t start = 0; start < bytes.size(); ++line) {
            const std::size_t end = bytes.find('\n', start);
            std::string raw = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // A CR before the line feed is no part of the line; one at the very end of the file is,
            // but changes nothing a person would see.
            if (!raw.empty() && raw.back() == '\r') raw.pop_back();
            lintLine(f, line, raw);
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    if (f.warnings.size() > kSettingsWarningsShown) {
        // The excess is counted before the list is cut. The closing sentence comes on top of the
        // limit, so the result can be one longer than it.
        const std::size_t more = f.warnings.size() - kSettingsWarningsShown;
        f.warnings.resize(kSettingsWarningsShown);
        f.warnings.push_back("and " + std::to_string(more) + " more warning" + (more == 1 ? "" : "s") +
                             " like these");
    }
    return f.warnings;
}
