// The help page: its template filled with the plug-in's own settings and message tables and
// with the example run's files.
#include "help/help_page.h"

#include <sstream>

#include "command/products/pages/html_text.h"
#include "help/message_help.h"
#include "text/message_texts.h"
#include "text/metadata_texts.h"

namespace {

// Every cell is escaped here, so the settings hold plain text and not HTML.
std::string settingsRowsHtml(const std::vector<SettingRow>& settings) {
    std::string html;
    for (const SettingRow& s : settings)
        html += "<tr><td><code>" + htmlText(s.key) + "</code></td><td>" + htmlText(s.kind) + "</td><td>" +
                htmlText(s.defaultText) + "</td><td>" + htmlText(s.meaning) + "</td></tr>\n";
    // The last row's line feed goes, leaving the template to set what follows; the check is there
    // because pop_back on an empty string is undefined.
    if (!html.empty()) html.pop_back();
    return html;
}

// Stops at the first message without an explanation, with the rows so far left in `html`; the
// caller drops them. This makes a new message without help fail the whole page.
bool messageRowsHtml(std::string& html, std::string& error) {
    for (const MessageText& m : kMessageTexts) {
        const MessageHelp* help = messageHelp(m.name);
        if (help == nullptr) {
            error = std::string("the message ") + m.name + " has no explanation";
            return false;
        }
        const char* where = m.channel == MessageChannel::box ? "message box" : "log";
        // The message text is escaped on the way in, but the name, meaning and advice go in as
        // they stand, so those tables must already hold valid HTML.
        html += std::string("<tr id=\"message-") + m.name + "\"><td class=\"text\">" + messageTextHtml(m.text) +
                "</td><td>" + where + (m.endsRun ? "" : "; the run goes on") + "</td><td>" + help->meaning +
                "</td><td>" + help->whatToDo + "</td></tr>\n";
    }
    if (!html.empty()) html.pop_back();
    return true;
}

// The first `count` lines after the first `skip`, with the line ends taken off.
bool firstLines(const std::string& text, std::size_t skip, std::size_t count, std::string& lines) {
    std::istringstream in(text);
    std::string line;
    std::size_t taken = 0;
    // The count is tested before the read, so no line beyond the last one wanted is consumed.
    for (std::size_t i = 0; taken < count && std::getline(in, line); ++i) {
        if (i < skip) continue;
        // The text was read in binary, so lines ending in CR LF still carry their CR here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines += htmlText(line) + "\n";
        ++taken;
    }
    if (!lines.empty()) lines.pop_back();
    // False when the text ran out early; the lines found until then are in `lines` all the same.
    return taken == count;
}

// The listing's lines from the log: the line before its first volume's, and the volumes.
bool listingLines(const std::string& log, std::string& lines) {
    // The match starts at the line feed before the first volume, so a listing on the log's very
    // first line has no heading line and is refused.
    std::size_t first = log.find("\nVolume   1:");
    if (first == std::string::npos || first == 0) return false;
    // Searching from first - 1 skips the feed just found. In "a\nhead\nVolume   1:" first is 6,
    // the search from 5 finds the feed at 1, and the listing starts at 2, with "head".
    std::size_t start = log.rfind('\n', first - 1);
    start = start == std::string::npos ? 0 : start + 1;
    return firstLines(log.substr(start), 0, 1 + kExampleVolumes, lines);
}

}  // namespace

std::string messageTextHtml(const char* text) {
    std::string html;
    std::string plain;
    // Plain characters are gathered and escaped as a run, so that the tags added between the runs
    // are not escaped themselves.
    auto flush = [&] {
        html += htmlText(plain);
        plain.clear();
    };
    for (const char* c = text; *c != '\0'; ++c) {
        // Looking one ahead stays within the text, as the terminator is at worst what is read. A
        // percent sign before any other character stays plain text.
        if (c[0] == '%' && (c[1] == 's' || c[1] == 'i')) {
            flush();
            html += std::string("<var>%") + c[1] + "</var>";
            ++c;
        } else if (*c == '\n') {
            flush();
            html += "<br>";
        } else {
            plain += *c;
        }
    }
    flush();
    return html;
}

bool renderHelpPage(const std::string& pageTemplate, const HelpPageInputs& inputs, std::string& page,
                    std::string& error) {
    std::string messages, csv, listing;
    // The example and message checks come before `page` is cleared, so a failure in them leaves it
    // as it was; a fault in the template leaves it partly filled.
    if (!messageRowsHtml(messages, error)) return false;
    if (!firstLines(inputs.csvText, 0, 1 + kExampleVolumes, csv)) {
        error = "the example's CSV file is shorter than the lines the page shows";
        return false;
    }
    if (!listingLines(inputs.logText, listing)) {
        error = "the example's log holds no per-volume listing of the lines the page shows";
        return false;
    }
    const std::pair<std::string, std::string> fills[] = {
        {"PLUGIN_NAME", htmlText(pluginName)},
        {"SETTINGS_ROWS", settingsRowsHtml(inputs.settings)},
        {"MESSAGE_ROWS", messages},
        {"CSV_EXAMPLE", csv},
        {"LISTING_EXAMPLE", listing},
        {"PICTURE", htmlPath(inputs.pictureFile)},
    };
    page.clear();
    std::size_t from = 0;
    for (;;) {
        std::size_t open = pageTemplate.find("{{", from);
        if (open == std::string::npos) break;
        std::size_t close = pageTemplate.find("}}", open);
        if (close == std::string::npos) {
            error = "the template opens a placeholder it does not close";
            return false;
        }
        // For "a{{PICTURE}}b" open is 1 and close is 10, so the name is the 7 characters from 3,
        // and the search goes on at 12. Names must match exactly, without spaces inside the
        // braces.
        std::string name = pageTemplate.substr(open + 2, close - open - 2);
        const std::string* fill = nullptr;
        for (const auto& f : fills)
            if (f.first == name) fill = &f.second;
        if (fill == nullptr) {
            error = "the template names an unknown placeholder {{" + name + "}}";
            return false;
        }
        // Fills go to the page and are not searched again, so braces inside an example or a
        // message are not taken for placeholders.
        page += pageTemplate.substr(from, open - from) + *fill;
        from = close + 2;
    }
    // The rest after the last placeholder, or the whole template when it has none.
    page += pageTemplate.substr(from);
    return true;
}
