// help_page: writes the help page from its template, the plug-in's tables and an example run.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/command_line.h"
#include "help/help_page.h"
#include "help/setting_rows.h"

namespace {

Usage helpPageUsage() {
    Usage u;
    u.program = "help_page";
    u.synopsis = "--template FILE --csv FILE --log FILE --picture NAME --out FILE";
    u.description = "Fills the help page's template with the plug-in's settings and messages and with the\n"
                    "example run's CSV file and log, and writes the page.";
    // The names must match those that main asks for below, where each of the five is required.
    u.options = {
        textOption("template", "FILE", "the page's template"),
        textOption("csv", "FILE", "the example run's CSV file"),
        textOption("log", "FILE", "the example run's log, with the per-volume listing"),
        textOption("picture", "NAME", "the example picture's file name, beside the page"),
        textOption("out", "FILE", "the page to write"),
    };
    u.epilog = "exit status: 0 written, 1 an input is missing or does not fit the page, 2 usage error";
    return u;
}

bool readFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    // Copying an empty file sets the failure flag on `all`, not on `in`, so it counts as read,
    // with empty text; a file that cannot be opened gives false.
    text = all.str();
    return bool(in);
}

// Returns the exit status, so that main can report and leave in one statement.
int fail(const std::string& message) {
    std::fprintf(stderr, "help_page: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Usage usage = helpPageUsage();
    CommandLine line;
    const int answered = parseOrAnswer(usage, argc, argv, 1, line);
    // Zero or more is an exit status, the command line having been dealt with already; a negative
    // answer means carry on.
    if (answered >= 0) return answered;
    for (const char* name : {"template", "csv", "log", "picture", "out"})
        if (!line.given(name)) return fail(std::string("--") + name + " is needed");
    std::string pageTemplate;
    HelpPageInputs inputs;
    // The pairs hold pointers, so each file's text lands straight in the template or the inputs.
    for (auto [option, text] : {std::pair{"template", &pageTemplate}, std::pair{"csv", &inputs.csvText},
                                std::pair{"log", &inputs.logText}})
        if (!readFile(line.text(option), *text)) return fail("cannot read " + line.text(option));
    // Only the name goes into the page; the picture itself is not opened or checked.
    inputs.pictureFile = line.text("picture");
    inputs.settings = settingRows();
    std::string page, error;
    // The page is complete before the output is opened, because opening empties the file: a failed
    // rendering leaves an earlier page untouched.
    if (!renderHelpPage(pageTemplate, inputs, page, error)) return fail(error);
    std::ofstream out(line.text("out"), std::ios::binary | std::ios::trunc);
    out << page;
    // Closing flushes what is still buffered, so a full disk may show only now; left to the
    // destructor, that failure would go unreported.
    out.close();
    if (!out) return fail("cannot write " + line.text("out"));
    return 0;
}
