// Tests of the option table: what each kind of option takes and refuses, how values are given, the help text.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Checks parseCommandLine and usageText against one sample table whose eight options each come
// from a different factory function. parse() runs the parser on a list of words and gathers the
// outcome, the parsed line and the message for the tests to compare. Refusals are a parameterised
// list of words with their exact messages, while accepted lines are read back through the getters.
// Names, ranges and value labels in this table recur in the expected messages and help text, so
// they have to change together.
Usage sampleUsage() {
    Usage u;
    u.program = "sample";
    u.synopsis = "[options] [FILE ...]";
    u.description = "Does a sample thing.";
    u.argumentName = "FILE";
    u.argumentHelp = "files to do it on";
    // The limits return in the refusals: count takes 1 to 10, and size takes two whole numbers
    // from 0 to 100 with an x between them.
    u.options = {
        flagOption("quiet", "say nothing"),
        textOption("out", "DIR", "where to put it"),
        integerOption("count", "N", 1, 10, "how many times"),
        integersOption("size", "AxB", 'x', 2, 0, 100, "two sides"),
        realOption("fill", "VALUE", "what to fill with"),
        fractionOption("above", "FRACTION", "a share"),
        textsOption("label", "L", "labels"),
        verbatimOption("pass", "OPTION", "an option for another program"),
    };
    return u;
}

// The message is compared when a refusal is expected; elsewhere it is printed to explain why an
// accepted line failed.
struct Parsed {
    ParseOutcome outcome;
    CommandLine line;
    std::string message;
};

// Takes the words without a program name and by value, so that one can be put in front.
Parsed parse(std::vector<const char*> words) {
    words.insert(words.begin(), "sample");
    Parsed p;
    // The 1 is the index of the first word to read, which passes over the program name.
    p.outcome = parseCommandLine(sampleUsage(), int(words.size()), words.data(), 1, p.line, p.message);
    return p;
}

struct Refusal {
    std::vector<const char*> words;
    const char* message;
};

class RefusedCommandLine : public ::testing::TestWithParam<Refusal> {};

// Runs once for each Refusal and compares the whole message, so a change of wording fails here
// too.
TEST_P(RefusedCommandLine, NamesTheOptionAndWhatItTakes) {
    Parsed p = parse(GetParam().words);
    EXPECT_EQ(p.outcome, ParseOutcome::error);
    EXPECT_EQ(p.message, GetParam().message);
}

// The 20-digit count exceeds 64 bits and must get the ordinary range message instead of wrapping
// into range. An unknown option is named without its "=yes". An empty value has its own wording
// for --out, but for --above it is refused like any other bad number. --label followed by --quiet
// has no value, since a texts option stops at the next option.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCommandLine,
    ::testing::Values(Refusal{{"--loud"}, "unknown option '--loud'"},
                      Refusal{{"--loud=yes"}, "unknown option '--loud'"},
                      Refusal{{"-q"}, "unknown option '-q'"},
                      Refusal{{"--out"}, "--out needs a value (DIR)"},
                      Refusal{{"--out", ""}, "--out takes a DIR, not an empty text"},
                      Refusal{{"--quiet=yes"}, "--quiet takes no value"},
                      Refusal{{"--count", "0"}, "--count takes a whole number from 1 to 10, not '0'"},
                      Refusal{{"--count", "11"}, "--count takes a whole number from 1 to 10, not '11'"},
                      Refusal{{"--count", "2.5"}, "--count takes a whole number from 1 to 10, not '2.5'"},
                      Refusal{{"--count", " 3"}, "--count takes a whole number from 1 to 10, not ' 3'"},
                      Refusal{{"--count", "99999999999999999999"},
                              "--count takes a whole number from 1 to 10, not '99999999999999999999'"},
                      Refusal{{"--size", "3x"}, "--size takes AxB (whole numbers from 0 to 100), not '3x'"},
                      Refusal{{"--size", "3x4x5"}, "--size takes AxB (whole numbers from 0 to 100), not '3x4x5'"},
                      Refusal{{"--size", "3x101"}, "--size takes AxB (whole numbers from 0 to 100), not '3x101'"},
                      Refusal{{"--fill", "1,5"}, "--fill takes a number or nan, not '1,5'"},
                      Refusal{{"--above", "1.5"}, "--above takes a number from 0 to 1, not '1.5'"},
                      Refusal{{"--above", "-0.5"}, "--above takes a number from 0 to 1, not '-0.5'"},
                      Refusal{{"--above", "nan"}, "--above takes a number from 0 to 1, not 'nan'"},
                      Refusal{{"--above", "0,1"}, "--above takes a number from 0 to 1, not '0,1'"},
                      Refusal{{"--above", "+0.1"}, "--above takes a number from 0 to 1, not '+0.1'"},
                      Refusal{{"--above", ""}, "--above takes a number from 0 to 1, not ''"},
                      Refusal{{"--label"}, "--label needs a value (L)"},
                      Refusal{{"--label", "--quiet"}, "--label needs a value (L)"},
                      Refusal{{"--pass"}, "--pass needs a value (OPTION)"}));

// A texts option takes every argument up to the next option, and given again adds to them; a
// verbatim option takes the next argument as it is, dash or not, and adds up too.
TEST(CommandLine, TakesSeveralTextsUpToTheNextOptionAndVerbatimArgumentsAsTheyAre) {
    struct Case {
        std::vector<const char*> words;
        std::vector<std::string> labels, passed, arguments;
    };
    // In the third case "-" counts as a label, while "--" ends the options, so x is an argument
    // and not a third label. In the fourth, each --pass takes just one word, which leaves a.nii as
    // an argument. In the fifth, the first --label is swallowed by --pass and only the second
    // opens the label option.
    const Case cases[] = {
        {{"--label", "01", "02", "--quiet", "a.nii"}, {"01", "02"}, {}, {"a.nii"}},
        {{"--label", "01", "--label=02", "--label", "03", "04"}, {"01", "02", "03", "04"}, {}, {}},
        {{"--label", "01", "-", "--", "x"}, {"01", "-"}, {}, {"x"}},
        {{"--pass", "--time=5", "--pass", "-p", "--pass=short", "a.nii"}, {}, {"--time=5", "-p", "short"}, {"a.nii"}},
        {{"--pass", "--label", "--label", "7"}, {"7"}, {"--label"}, {}},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.words);
        // ASSERT leaves the test at the first line that is not accepted, so the getters below are
        // read only after a successful parse.
        ASSERT_EQ(p.outcome, ParseOutcome::run) << p.message;
        EXPECT_EQ(p.line.texts("label"), c.labels);
        EXPECT_EQ(p.line.texts("pass"), c.passed);
        EXPECT_EQ(p.line.arguments(), c.arguments);
    }
}

TEST(CommandLine, TakesEachKindOfValueInBothForms) {
    // Mixes "--name value" with "--name=value" and puts an argument at each end, which must come
    // back in order without the option values.
    Parsed p = parse({"a.nii", "--quiet", "--out", "results", "--count=7", "--size", "3x40", "--fill=-2.5", "b.nii"});
    ASSERT_EQ(p.outcome, ParseOutcome::run) << p.message;
    EXPECT_TRUE(p.line.given("quiet"));
    EXPECT_EQ(p.line.text("out"), "results");
    EXPECT_EQ(p.line.integer("count", 0), 7);
    EXPECT_EQ(p.line.integers("size"), (std::vector<std::int64_t>{3, 40}));
    // -2.5 is exact in a float, so plain equality holds; the fallback 0 differs from it and would
    // show a value that was missed.
    EXPECT_EQ(p.line.real("fill", 0.0f), -2.5f);
    EXPECT_EQ(p.line.arguments(), (std::vector<std::string>{"a.nii", "b.nii"}));
}

// A fraction is read as the nearest double, not through a float: 0.1 stays the double 0.1.
TEST(CommandLine, TakesAFractionAsTheNearestDouble) {
    struct Case {
        const char* text;
        double value;
    };
    // Below the smallest double (4.9e-324) the nearest is 0, and a zero's minus sign goes.
    const std::string tiny = "0." + std::string(400, '0') + "1";
    // 2e-324 lies below half of the smallest double and rounds to 0, whereas 1e-310 is subnormal
    // but representable and must be kept. Underflow is thus a valid reading and no reason to
    // refuse.
    for (const Case& c : {Case{"0.1", 0.1}, Case{"0", 0.0}, Case{"1", 1.0}, Case{".25", 0.25}, Case{"1e-3", 0.001},
                          Case{"1.0", 1.0}, Case{"1e-400", 0.0}, Case{"2e-324", 0.0}, Case{"-0", 0.0},
                          Case{"-0.0", 0.0}, Case{"-1e-400", 0.0}, Case{tiny.c_str(), 0.0}, Case{"1e-310", 1e-310},
                          Case{"0.00001e-319", 0.0}}) {
        Parsed p = parse({"--above", c.text});
        ASSERT_EQ(p.outcome, ParseOutcome::run) << c.text << ": " << p.message;
        // The fallback lies outside 0 to 1, so a value that was not stored cannot pass for a
        // parsed one.
        const double value = p.line.fraction("above", -1.0);
        EXPECT_EQ(value, c.value) << c.text;
        // -0.0 compares equal to 0.0, so the check above cannot see a leftover minus sign; signbit
        // can.
        EXPECT_FALSE(std::signbit(value)) << c.text;
    }
    // With nothing given, the fallback comes back unchanged, even though the option itself would
    // refuse -1.
    EXPECT_EQ(parse({}).line.fraction("above", -1.0), -1.0);
    // Beyond 1, beyond every double, or below 0 stays refused.
    for (const char* text : {"2", "1e400", "-0.5", "-1e-3", "--0", "-", "1e-400x", "+0"}) {
        // The word after --above is taken as its value even when it starts with a dash, so "--0"
        // gets the range message and not "unknown option". "1e-400x" shows that underflow does not
        // hide trailing text, and "+0" that a plus sign is refused even on zero.
        Parsed p = parse({"--above", text});
        EXPECT_EQ(p.outcome, ParseOutcome::error) << text;
        EXPECT_EQ(p.message, std::string("--above takes a number from 0 to 1, not '") + text + "'") << text;
    }
}

TEST(CommandLine, GivesTheFallbackForWhatWasNotGivenAndTheLastValueOfWhatWasGivenTwice) {
    Parsed p = parse({"--count", "2", "--count", "9"});
    ASSERT_EQ(p.outcome, ParseOutcome::run);
    EXPECT_EQ(p.line.integer("count", 0), 9);
    EXPECT_FALSE(p.line.given("out"));
    EXPECT_EQ(p.line.text("out", "here"), "here");
    EXPECT_TRUE(p.line.integers("size").empty());
    // NaN is unequal to itself, so EXPECT_EQ could not confirm it.
    EXPECT_TRUE(std::isnan(parse({"--fill", "nan"}).line.real("fill", 0.0f)));
}

TEST(CommandLine, TakesAValueThatLooksLikeAnOptionAndArgumentsAfterTheEndOfOptions) {
    // A text option takes the next word whatever it looks like, so --quiet becomes the folder and
    // the flag stays unset. After "--", the word --count is an argument and needs no number.
    Parsed p = parse({"--out", "--quiet", "--", "--count", "-"});
    ASSERT_EQ(p.outcome, ParseOutcome::run) << p.message;
    EXPECT_EQ(p.line.text("out"), "--quiet");
    EXPECT_FALSE(p.line.given("quiet"));
    EXPECT_EQ(p.line.arguments(), (std::vector<std::string>{"--count", "-"}));
}

TEST(CommandLine, HelpWinsOverWhatComesAfterIt) {
    // Words are read from left to right: --help ends the reading before --loud is reached, while
    // in the last line --loud is refused first.
    EXPECT_EQ(parse({"--help", "--loud"}).outcome, ParseOutcome::help);
    EXPECT_EQ(parse({"-h"}).outcome, ParseOutcome::help);
    EXPECT_EQ(parse({"--loud", "--help"}).outcome, ParseOutcome::error);
}

TEST(CommandLine, RefusesArgumentsWhereNoneAreTaken) {
    Usage u = sampleUsage();
    // An empty argumentName is what makes the parser refuse arguments; the synopsis still mentions
    // FILE and has no say in it.
    u.argumentName.clear();
    const char* words[] = {"sample", "a.nii"};
    CommandLine line;
    std::string message;
    EXPECT_EQ(parseCommandLine(u, 2, words, 1, line, message), ParseOutcome::error);
    EXPECT_EQ(message, "unexpected argument 'a.nii'");
}

TEST(CommandLine, HelpTextListsEveryOptionWithItsValueAndWrapsLongHelp) {
    Usage u = sampleUsage();
    // The help text is 91 characters with a single space, the only place to break. The b's
    // therefore go on a line of their own, indented by 26 to the column where the help texts
    // start, and the space is dropped.
    u.options.push_back(flagOption("long", std::string(60, 'a') + " " + std::string(30, 'b')));
    u.epilog = "exit status: 0";
    EXPECT_EQ(usageText(u),
              "usage: sample [options] [FILE ...]\n\nDoes a sample thing.\n\n"
              "arguments:\n"
              "  FILE                    files to do it on\n\n"
              "options:\n"
              "  -h, --help              show this help and exit\n"
              "  --quiet                 say nothing\n"
              "  --out DIR               where to put it\n"
              "  --count N               how many times\n"
              "  --size AxB              two sides\n"
              "  --fill VALUE            what to fill with\n"
              "  --above FRACTION        a share\n"
              "  --label L               labels\n"
              "  --pass OPTION           an option for another program\n"
              "  --long                  " + std::string(60, 'a') + "\n" +
                  std::string(26, ' ') + std::string(30, 'b') + "\n\nexit status: 0\n");
}

}  // namespace
