// A program's command line declared once as a table of arguments and options, parsed against it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class OptionKind {
    flag,      // no value
    text,      // any text but the empty one
    integer,   // one whole number within [minimum, maximum]
    integers,  // `count` whole numbers within [minimum, maximum], joined by `separator`
    real,      // a decimal number, or nan
    fraction,  // a decimal number from 0 to 1
    texts,     // one or more texts, up to the next option; given again, the texts add up
    verbatim,  // the next argument as it is, even one that starts with a dash; may be repeated
};

struct OptionRow {
    std::string name;       // without the leading "--"
    std::string valueName;  // as the help shows it, e.g. "DIR"; empty for a flag
    std::string help;
    OptionKind kind = OptionKind::flag;
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
    char separator = ',';
    int count = 1;
};

OptionRow flagOption(std::string name, std::string help);
OptionRow textOption(std::string name, std::string valueName, std::string help);
OptionRow integerOption(std::string name, std::string valueName, std::int64_t minimum, std::int64_t maximum,
                        std::string help);
OptionRow integersOption(std::string name, std::string valueName, char separator, int count,
                         std::int64_t minimum, std::int64_t maximum, std::string help);
OptionRow realOption(std::string name, std::string valueName, std::string help);
OptionRow fractionOption(std::string name, std::string valueName, std::string help);
OptionRow textsOption(std::string name, std::string valueName, std::string help);
OptionRow verbatimOption(std::string name, std::string valueName, std::string help);

// The usage section of a program: what it does, its arguments and options, and its exit statuses.
struct Usage {
    std::string program;        // as the user types it, e.g. "qualmira run"
    std::string synopsis;       // after the program name, e.g. "[options] [FILE ...]"
    std::string description;    // paragraphs, already wrapped
    std::string argumentName;   // free arguments, e.g. "FILE"; empty: none are taken
    std::string argumentHelp;
    std::vector<OptionRow> options;
    std::string epilog;         // e.g. the exit statuses, already wrapped
};

enum class ParseOutcome { run, help, error };
class CommandLine;

// Parses argv[first..argc) against the usage. "--name value" and "--name=value" both work; a
// later value of an option replaces an earlier one; "--" ends the options. "-h" and "--help"
// give `help`. A usage error gives `error`, with one line in `message` that names the option.
ParseOutcome parseCommandLine(const Usage& usage, int argc, const char* const* argv, int first, CommandLine& out,
                              std::string& message);

// The arguments as parsed: the free arguments in order and the last value of each option given.
class CommandLine {
public:
    bool given(const std::string& name) const;
    std::string text(const std::string& name, const std::string& fallback = std::string()) const;
    std::int64_t integer(const std::string& name, std::int64_t fallback) const;
    // The numbers of an integers option (empty when it was not given).
    std::vector<std::int64_t> integers(const std::string& name) const;
    float real(const std::string& name, float fallback) const;
    double fraction(const std::string& name, double fallback) const;
    // Every text of a texts or verbatim option, in order (empty when it was not given).
    std::vector<std::string> texts(const std::string& name) const;
    const std::vector<std::string>& arguments() const { return arguments_; }

private:
    friend ParseOutcome parseCommandLine(const Usage&, int, const char* const*, int, CommandLine&, std::string&);
    struct Value {
        std::string name;
        std::string text;
        std::vector<std::int64_t> numbers;
        float real = 0.0f;
        double fraction = 0.0;
        std::vector<std::string> texts;
    };
    const Value* find(const std::string& name) const;
    std::vector<Value> values_;
    std::vector<std::string> arguments_;
};

// The text --help prints: synopsis, description, arguments, options with their help, epilog.
std::string usageText(const Usage& usage);

// What every program does alike with its command line: --help prints the usage on standard output
// (status 0); a usage error prints one line, "PROGRAM: message (PROGRAM --help lists the options)",
// on standard error (status 2). Returns that status, or -1 when the program is to run with `line`.
int parseOrAnswer(const Usage& usage, int argc, const char* const* argv, int first, CommandLine& line);
