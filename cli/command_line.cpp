// A program's command line declared once as a table of arguments and options, parsed against it.
#include "cli/command_line.h"

#include <cstdio>
#include <cctype>
#include <charconv>
#include <limits>
#include <utility>

namespace {

// Turns the words of argv into stored values by looking each option up in the Usage table, and
// prints the help from the same table, so a row added there is both accepted and described.
// parseOrAnswer drives it: parseCommandLine finds the row and gathers its text, and checkValue
// converts that text by the row's kind and returns a message that is empty on success. The
// accepted values land in CommandLine, one entry per option name. Its getters do not check the
// kind, so a caller must pair each getter with the builder that declared the option.
constexpr std::size_t kHelpColumn = 26;
constexpr std::size_t kLineWidth = 100;

// The end pointer must reach the end of the text, which refuses "12x", where from_chars alone
// would succeed with 12. from_chars also takes no leading space or plus sign. Both bounds are
// inclusive, and out may already hold the number when the range test fails, so use it only after
// true.
bool parseWhole(const std::string& text, std::int64_t minimum, std::int64_t maximum, std::int64_t& out) {
    const char* first = text.data();
    const char* last = first + text.size();
    auto result = std::from_chars(first, last, out);
    return !text.empty() && result.ec == std::errc() && result.ptr == last && out >= minimum && out <= maximum;
}

// Splits at the separator and puts each part through parseWhole with the same bounds. With 'x' and
// a count of 4, "64x64x36x300" gives four numbers. A doubled or trailing separator leaves an empty
// part, which parseWhole refuses.
bool parseWholeList(const std::string& text, const OptionRow& row, std::vector<std::int64_t>& out) {
    out.clear();
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(row.separator, start);
        std::int64_t value = 0;
        std::string part = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
        if (!parseWhole(part, row.minimum, row.maximum, value)) return false;
        out.push_back(value);
        if (at == std::string::npos) break;
        start = at + 1;
    }
    // Too few numbers are refused as well as too many, so after success a caller can rely on
    // exactly row.count entries.
    return static_cast<int>(out.size()) == row.count;
}

// A number outside the range of float is refused here, even a tiny one, whereas parseFraction
// reads a tiny one as 0.
bool parseReal(const std::string& text, float& out) {
    if (text == "nan" || text == "NaN") {
        out = std::numeric_limits<float>::quiet_NaN();
        return true;
    }
    const char* first = text.data();
    const char* last = first + text.size();
    auto result = std::from_chars(first, last, out);
    return !text.empty() && result.ec == std::errc() && result.ptr == last;
}

// Whether a decimal that no double holds (out of range) is below the smallest one: its leading
// digit's place plus its exponent is negative. Otherwise it is beyond the largest.
bool belowEveryDouble(const char* first, const char* last) {
    long place = 0;  // the leading nonzero digit's power of ten, as far as the digits go
    bool seen = false, point = false;
    // Digits from the first nonzero one up to the point, and zeros between the point and the first
    // nonzero digit. Zeros ahead of the point count in neither.
    long before = 0, zerosAfter = 0;
    const char* at = first;
    for (; at < last && (std::isdigit(static_cast<unsigned char>(*at)) || *at == '.'); ++at) {
        if (*at == '.') {
            point = true;
        } else if (!seen && *at == '0') {
            if (point) ++zerosAfter;
        } else {
            seen = true;
            if (!point) ++before;
        }
    }
    if (!seen) return true;
    // "250" has three digits before the point, so its place is 2; "0.05" has one zero after the
    // point, so its place is -2.
    place = before > 0 ? before - 1 : -(zerosAfter + 1);
    long exponent = 0;
    if (at < last && (*at == 'e' || *at == 'E')) {
        ++at;
        const bool negative = at < last && *at == '-';
        if (at < last && (*at == '-' || *at == '+')) ++at;
        // Stopping at 100000 keeps a very long exponent from overflowing, and the sign of the sum
        // is already settled by then. Only digits can appear here because parseFraction has
        // checked that the whole text is a number.
        for (; at < last && exponent < 100000; ++at) exponent = exponent * 10 + (*at - '0');
        if (negative) exponent = -exponent;
    }
    // The sign is enough because out-of-range values lie far from 1 on either side: "1e-400" gives
    // 0 - 400, below, and "1e400" gives 0 + 400, beyond.
    return place + exponent < 0;
}

// A plain decimal from 0 to 1, read as the nearest double (no nan, no hex): one below the smallest
// double reads as 0, and so does a zero with a minus sign ("-0", "-1e-400"); any other sign is refused.
bool parseFraction(const std::string& text, double& out) {
    const bool minus = !text.empty() && text[0] == '-';
    const std::string digits = minus ? text.substr(1) : text;
    // The sign is already cut off, so this first character test keeps out "inf", "nan" and a
    // second minus, which from_chars would accept.
    if (digits.empty() || !(std::isdigit(static_cast<unsigned char>(digits[0])) || digits[0] == '.')) return false;
    const char* first = digits.data();
    const char* last = first + digits.size();
    double value = 0.0;
    auto result = std::from_chars(first, last, value, std::chars_format::general);
    // Tested before the range error: from_chars still moves the pointer past an out-of-range
    // number, so "1e-400x" is refused here rather than read as 0.
    if (result.ptr != last) return false;
    if (result.ec == std::errc::result_out_of_range) {
        if (!belowEveryDouble(first, last)) return false;
        value = 0.0;
    } else if (result.ec != std::errc()) {
        return false;
    }
    // Compared after the underflow step, so "-1e-400" has become 0 and passes while "-0.5" is
    // refused.
    if (minus && value != 0.0) return false;
    if (value < 0.0 || value > 1.0) return false;
    out = value + 0.0;  // -0 reads as 0
    return true;
}

std::string rangeText(const OptionRow& row) {
    return "from " + std::to_string(row.minimum) + " to " + std::to_string(row.maximum);
}

// Why `text` is not a value of the option, or empty when it is one (then stored in `value`).
template <typename Value>
std::string checkValue(const OptionRow& row, const std::string& text, Value& value) {
    const std::string quoted = "'" + text + "'";
    value.text = text;  // as given, whatever the kind: a command can pass it on
    switch (row.kind) {
        case OptionKind::flag:
            // Reached only for "--name=value" on a flag, since parseCommandLine skips the check
            // for a bare flag.
            return "--" + row.name + " takes no value";
        case OptionKind::text:
            if (text.empty()) return "--" + row.name + " takes a " + row.valueName + ", not an empty text";
            return {};
        case OptionKind::integer: {
            std::int64_t number = 0;
            if (!parseWhole(text, row.minimum, row.maximum, number))
                return "--" + row.name + " takes a whole number " + rangeText(row) + ", not " + quoted;
            value.numbers.assign(1, number);
            return {};
        }
        case OptionKind::integers:
            if (!parseWholeList(text, row, value.numbers))
                return "--" + row.name + " takes " + row.valueName + " (whole numbers " + rangeText(row) +
                       "), not " + quoted;
            return {};
        case OptionKind::real:
            if (!parseReal(text, value.real)) return "--" + row.name + " takes a number or nan, not " + quoted;
            return {};
        case OptionKind::fraction:
            if (!parseFraction(text, value.fraction))
                return "--" + row.name + " takes a number from 0 to 1, not " + quoted;
            return {};
        case OptionKind::texts:
        case OptionKind::verbatim:
            if (text.empty()) return "--" + row.name + " takes a " + row.valueName + ", not an empty text";
            // Appends, so repeated calls with the same value collect the texts in order, while
            // value.text keeps just the latest.
            value.texts.push_back(text);
            return {};
    }
    return "--" + row.name + ": unknown kind of option";
}

// Names must match in full, with no abbreviations. The pointer leads into usage.options and holds
// only while that vector is unchanged.
const OptionRow* findRow(const Usage& usage, const std::string& name) {
    for (const OptionRow& row : usage.options)
        if (row.name == name) return &row;
    return nullptr;
}

// `text` in lines of at most kLineWidth columns, the first starting at column `indent`, the
// others after `indent` spaces.
std::string wrapped(const std::string& text, std::size_t indent) {
    std::string out;
    std::size_t column = indent;
    bool lineStart = true;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::size_t length = end - at;
        // The 1 is the space that would go before the word. A word is not split, so one wider than
        // the room left stands on its own line and runs past the limit.
        if (!lineStart && column + 1 + length > kLineWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            lineStart = true;
        }
        if (!lineStart) {
            out += ' ';
            ++column;
        }
        out.append(text, at, length);
        column += length;
        lineStart = false;
        at = end + 1;
    }
    return out;
}

std::string helpRow(const std::string& left, const std::string& help) {
    std::string row = "  " + left;
    // Keeps at least two spaces between the columns: with the two-space indent, a left side of up
    // to 22 characters shares the line, and a longer one sends its help to the next line.
    if (row.size() + 2 > kHelpColumn) {
        row += "\n" + std::string(kHelpColumn, ' ');
    } else {
        row += std::string(kHelpColumn - row.size(), ' ');
    }
    return row + wrapped(help, kHelpColumn) + "\n";
}

}  // namespace

// The base of the other builders, which call one another and then overwrite the kind. The kind
// stays at OptionRow's default, flag.
OptionRow flagOption(std::string name, std::string help) {
    OptionRow row;
    row.name = std::move(name);
    row.help = std::move(help);
    return row;
}

OptionRow textOption(std::string name, std::string valueName, std::string help) {
    OptionRow row = flagOption(std::move(name), std::move(help));
    row.kind = OptionKind::text;
    row.valueName = std::move(valueName);
    return row;
}

OptionRow integerOption(std::string name, std::string valueName, std::int64_t minimum, std::int64_t maximum,
                        std::string help) {
    OptionRow row = textOption(std::move(name), std::move(valueName), std::move(help));
    row.kind = OptionKind::integer;
    row.minimum = minimum;
    row.maximum = maximum;
    return row;
}

// The separator must not be a character that a number itself needs: '-' would cut a negative
// number apart.
OptionRow integersOption(std::string name, std::string valueName, char separator, int count,
                         std::int64_t minimum, std::int64_t maximum, std::string help) {
    OptionRow row = integerOption(std::move(name), std::move(valueName), minimum, maximum, std::move(help));
    row.kind = OptionKind::integers;
    row.separator = separator;
    row.count = count;
    return row;
}

OptionRow realOption(std::string name, std::string valueName, std::string help) {
    OptionRow row = textOption(std::move(name), std::move(valueName), std::move(help));
    row.kind = OptionKind::real;
    return row;
}

OptionRow fractionOption(std::string name, std::string valueName, std::string help) {
    OptionRow row = textOption(std::move(name), std::move(valueName), std::move(help));
    row.kind = OptionKind::fraction;
    return row;
}

OptionRow textsOption(std::string name, std::string valueName, std::string help) {
    OptionRow row = textOption(std::move(name), std::move(valueName), std::move(help));
    row.kind = OptionKind::texts;
    return row;
}

// Takes exactly one argument each time it is given, unlike a texts option, which goes on to the
// next option.
OptionRow verbatimOption(std::string name, std::string valueName, std::string help) {
    OptionRow row = textOption(std::move(name), std::move(valueName), std::move(help));
    row.kind = OptionKind::verbatim;
    return row;
}

// parseCommandLine keeps one entry per name, so the first match is the only one.
const CommandLine::Value* CommandLine::find(const std::string& name) const {
    for (const Value& value : values_)
        if (value.name == name) return &value;
    return nullptr;
}

bool CommandLine::given(const std::string& name) const { return find(name) != nullptr; }

// Works for other kinds too, since checkValue stores the raw text. A bare flag that was given
// yields an empty text, not the fallback.
std::string CommandLine::text(const std::string& name, const std::string& fallback) const {
    const Value* value = find(name);
    return value != nullptr ? value->text : fallback;
}

// The empty test gives the fallback for an option that was given but holds no numbers, such as a
// flag; an integers option yields its first number.
std::int64_t CommandLine::integer(const std::string& name, std::int64_t fallback) const {
    const Value* value = find(name);
    return value != nullptr && !value->numbers.empty() ? value->numbers[0] : fallback;
}

std::vector<std::int64_t> CommandLine::integers(const std::string& name) const {
    const Value* value = find(name);
    return value != nullptr ? value->numbers : std::vector<std::int64_t>();
}

// An option of another kind that was given yields 0 here, not the fallback.
float CommandLine::real(const std::string& name, float fallback) const {
    const Value* value = find(name);
    return value != nullptr ? value->real : fallback;
}

double CommandLine::fraction(const std::string& name, double fallback) const {
    const Value* value = find(name);
    return value != nullptr ? value->fraction : fallback;
}

std::vector<std::string> CommandLine::texts(const std::string& name) const {
    const Value* value = find(name);
    return value != nullptr ? value->texts : std::vector<std::string>();
}

// Words are handled left to right and the first error or help request ends the parse, so "--help"
// wins over mistakes after it but not before it. Unless the outcome is run, out may hold only part
// of the line.
ParseOutcome parseCommandLine(const Usage& usage, int argc, const char* const* argv, int first, CommandLine& out,
                              std::string& message) {
    out = CommandLine();
    bool optionsEnded = false;
    for (int i = first; i < argc; ++i) {
        std::string word = argv[i];
        // A lone "-" is a free argument. Once "--" has been seen, every later word is one too,
        // even a second "--".
        bool isOption = !optionsEnded && word.size() > 1 && word[0] == '-';
        if (!isOption) {
            if (usage.argumentName.empty()) {
                message = "unexpected argument '" + word + "'";
                return ParseOutcome::error;
            }
            out.arguments_.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (word == "-h" || word == "--help") return ParseOutcome::help;
        std::size_t equals = word.find('=');
        std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        // A word with a single dash gets no row and so ends as an unknown option; short forms
        // other than -h do not exist.
        const OptionRow* row = word.compare(0, 2, "--") == 0 ? findRow(usage, name) : nullptr;
        if (row == nullptr) {
            message = "unknown option '" + word.substr(0, equals) + "'";
            return ParseOutcome::error;
        }
        CommandLine::Value value;
        value.name = row->name;
        // A flag with "=" goes in as well, so that checkValue can refuse it.
        if (row->kind != OptionKind::flag || equals != std::string::npos) {
            std::string text;
            if (equals != std::string::npos) {
                text = word.substr(equals + 1);
            } else if (i + 1 < argc && !(row->kind == OptionKind::texts && argv[i + 1][0] == '-' &&
                                         argv[i + 1][1] != '\0')) {
                text = argv[++i];
            } else {
                message = "--" + row->name + " needs a value (" + row->valueName + ")";
                return ParseOutcome::error;
            }
            message = checkValue(*row, text, value);
            if (!message.empty()) return ParseOutcome::error;
            // The further texts of a texts option: every argument up to the next option.
            while (row->kind == OptionKind::texts && equals == std::string::npos && i + 1 < argc &&
                   !(argv[i + 1][0] == '-' && argv[i + 1][1] != '\0')) {
                message = checkValue(*row, argv[++i], value);
                if (!message.empty()) return ParseOutcome::error;
            }
        }
        // Removes the earlier entry so that the later one replaces it. For kinds that add up, the
        // old texts go in front first, before the erase destroys them: "--name a b --name c" ends
        // as a, b, c.
        for (auto at = out.values_.begin(); at != out.values_.end(); ++at) {
            if (at->name == value.name) {
                if (row->kind == OptionKind::texts || row->kind == OptionKind::verbatim)
                    value.texts.insert(value.texts.begin(), at->texts.begin(), at->texts.end());
                out.values_.erase(at);
                break;
            }
        }
        out.values_.push_back(std::move(value));
    }
    return ParseOutcome::run;
}

// The description and epilog go out as they are, so their lines must already be wrapped; only the
// help of each row is wrapped here.
std::string usageText(const Usage& usage) {
    std::string out = "usage: " + usage.program + " " + usage.synopsis + "\n\n" + usage.description + "\n";
    if (!usage.argumentName.empty()) out += "\narguments:\n" + helpRow(usage.argumentName, usage.argumentHelp);
    out += "\noptions:\n" + helpRow("-h, --help", "show this help and exit");
    for (const OptionRow& row : usage.options)
        out += helpRow("--" + row.name + (row.valueName.empty() ? "" : " " + row.valueName), row.help);
    if (!usage.epilog.empty()) out += "\n" + usage.epilog + "\n";
    return out;
}

int parseOrAnswer(const Usage& usage, int argc, const char* const* argv, int first, CommandLine& line) {
    std::string message;
    switch (parseCommandLine(usage, argc, argv, first, line, message)) {
        case ParseOutcome::help:
            std::fputs(usageText(usage).c_str(), stdout);
            return 0;
        case ParseOutcome::error:
            std::fprintf(stderr, "%s: %s (%s --help lists the options)\n", usage.program.c_str(), message.c_str(),
                         usage.program.c_str());
            return 2;
        case ParseOutcome::run:
            break;
    }
    // Negative so that it cannot be mistaken for an exit status; callers return at once on 0 or
    // more.
    return -1;
}
