// Tests of the command's pages: outside texts made safe, the tables they show.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "command/products/pages/html_text.h"
#include "command/products/pages/index_page.h"
#include "command/products/pages/report_page.h"

namespace {

// Counts matches of a part in a text. The search resumes one byte after each match, so overlapping
// ones count too: "aa" is found twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(HtmlText, MarkupCharactersBecomeReferencesAndOtherBytesReplacementCharacters) {
    // Each byte that belongs to no well-formed UTF-8 sequence gives its own U+FFFD (EF BF BD), so
    // the two bytes C0 AF give two. Control characters such as NUL, ESC and DEL are replaced as
    // well, while tab and newline stay. The row with the NUL passes its length, 6, because the
    // string would otherwise end after "a"; its literal is split so that "c" isn't read as a
    // further digit of \x1B.
    const struct {
        std::string given, expected;
    } cases[] = {
        {"run1.nii", "run1.nii"},
        {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&#39;"},
        {"</title><script>x</script>", "&lt;/title&gt;&lt;script&gt;x&lt;/script&gt;"},
        {"caf\xC3\xA9 \xE2\x86\x92", "caf\xC3\xA9 \xE2\x86\x92"},           // UTF-8 kept
        {"r\xE9sum\xE9", "r\xEF\xBF\xBDsum\xEF\xBF\xBD"},                    // Latin-1 bytes replaced
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                            // overlong form
        {std::string("a\0b\x1B" "c\x7F", 6), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD"},
        {"tab\tline\n", "tab\tline\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(htmlText(c.given), c.expected) << c.given;
}

// Encoding works byte by byte, so the two bytes of an accented letter become %C3%A9. Slashes
// inside a path stay, but a leading one becomes %2F: "//host/x" would otherwise name another host
// and "/etc/passwd" the root. An encoded colon keeps "javascript:" from being read as a scheme.
TEST(HtmlText, PathsKeepOnlyPlainCharactersAndNeverLeaveTheFolder) {
    const struct {
        std::string given, expected;
    } cases[] = {
        {"maps/0.nii.gz", "maps/0.nii.gz"},
        {"odd <b>&\"q'/report.html", "odd%20%3Cb%3E%26%22q%27/report.html"},
        {"javascript:alert(1)", "javascript%3Aalert%281%29"},
        {"a#b?c%d", "a%23b%3Fc%25d"},
        {"/etc/passwd", "%2Fetc/passwd"},
        {"//host/x", "%2F/host/x"},
        {"caf\xC3\xA9", "caf%C3%A9"},
    };
    for (const auto& c : cases) EXPECT_EQ(htmlPath(c.given), c.expected) << c.given;
}

TEST(HtmlText, NumbersAreShortestAndLocaleIndependent) {
    // All 16 digits are needed to read the same double back, whereas 0.1 and -3 below need no more
    // than they show.
    EXPECT_EQ(htmlNumber(86.52256393432617), "86.52256393432617");
    EXPECT_EQ(htmlNumber(0.1), "0.1");
    EXPECT_EQ(htmlNumber(-3.0), "-3");
    // Values that aren't finite use the spellings that JavaScript's Number conversion reads.
    EXPECT_EQ(htmlNumber(std::numeric_limits<double>::infinity()), "Infinity");
    EXPECT_EQ(htmlNumber(-std::numeric_limits<double>::infinity()), "-Infinity");
    EXPECT_EQ(htmlNumber(std::nan("")), "NaN");
}

TEST(IndexPage, CellsAreEscapedLinkedAndKeyedForSorting) {
    IndexPage page;
    page.title = "Qualmira: 2 inputs";
    page.heading = {"input", "median TSNR"};
    page.numeric = {false, true};
    // A cell is its text, its sort key and its link. The second cell shows the rounded 16.2 but
    // sorts by 16.23, and an empty link leaves the text without an anchor.
    page.rows = {{{"a<b>.nii", "", "a<b>/report.html"}, {"16.2", "16.23", ""}},
                 {{"plain.nii", "", ""}, {"-", "", ""}}};
    const std::string html = indexPageHtml(page);
    EXPECT_NE(html.find("<td><a href=\"a%3Cb%3E/report.html\">a&lt;b&gt;.nii</a></td>"), std::string::npos);
    EXPECT_NE(html.find("<td class=\"n\" data-key=\"16.23\">16.2</td>"), std::string::npos);
    // A missing value still carries the key attribute, left empty.
    EXPECT_NE(html.find("<td class=\"n\" data-key=\"\">-</td>"), std::string::npos);
    EXPECT_NE(html.find("<th scope=\"col\" class=\"n\" data-numeric=\"\"><button type=\"button\">median TSNR"),
              std::string::npos);
    // The match stops before the attribute's value, so the test doesn't fix what identifies a row.
    EXPECT_EQ(count(html, "<tr data-run=\""), 2u);
    EXPECT_EQ(count(html, "<td class=\"rating\"></td>"), 2u);
    EXPECT_EQ(count(html, "<script>"), 1u);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
}

TEST(IndexPage, TheRunsDataCannotEndItsScriptElement) {
    IndexPage page;
    page.title = "Qualmira: 1 input";
    page.heading = {"file"};
    page.numeric = {false};
    page.rows = {{{"x", "", ""}}};
    page.metrics = {"tsnr", "aor"};
    IndexRun run;
    run.name = "a</script><script>alert(1)</script>&";
    run.label = "<b>";
    run.report = "a b/report.html";
    run.values = {"12.5", ""};
    page.runs = {run};
    const std::string html = indexPageHtml(page);
    EXPECT_EQ(count(html, "</script>"), 2u);  // the data's and the script's own
    EXPECT_NE(html.find("\"name\":\"a\\u003c/script\\u003e\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\\u0026\""),
              std::string::npos);
    EXPECT_NE(html.find("\"report\":\"a%20b/report.html\""), std::string::npos);
    // Values arrive as text and are written as bare numbers. The empty one becomes null instead of
    // being dropped, so each value keeps the position of its metric: tsnr 12.5, aor null.
    EXPECT_NE(html.find("\"values\":[12.5,null]"), std::string::npos);
    EXPECT_NE(html.find("\"carpet\":null"), std::string::npos);
    EXPECT_EQ(scriptSafeJson("{\"a\":\"<&>\"}"), "{\"a\":\"\\u003c\\u0026\\u003e\"}");
}

TEST(ReportPage, EveryOutsideTextIsEscapedAndNothingIsLoadedFromElsewhere) {
    ReportPage page;
    // The quote and bracket would close an attribute and its tag if written raw. Most fields below
    // carry a markup piece of their own, so a field left unescaped shows up in the search that
    // follows.
    page.title = "x\"><img src=y onerror=z>.nii";
    page.input = "/data/<i>/x.nii";
    page.result = "failed: <the plug-in's message>";
    page.figures = {{"median TSNR", "16.2"}};
    page.notes = {"note & more"};
    page.picture = "quicklook.png";
    page.pictureWidth = 800, page.pictureHeight = 600;
    page.volumes.heading = {"volume", "outliers"};
    page.volumes.rows = {{"1", "0"}, {"2", "<3>"}};
    page.volumesSource = "x<y>.csv";
    page.files = {{"maps/0.nii.gz", "maps/0.nii.gz", "map: TSNR of <x>.vtc"}};
    page.settings = {{"MAX_DEVIATION", "4"}};
    const std::string html = reportPageHtml(page);
    for (const char* raw : {"<img src=y", "<i>", "<the plug", "<3>", "x<y>", "<x>.vtc"})
        EXPECT_EQ(html.find(raw), std::string::npos) << raw;
    EXPECT_NE(html.find("<h1>x&quot;&gt;&lt;img src=y onerror=z&gt;.nii</h1>"), std::string::npos);
    EXPECT_NE(html.find("class=\"failed\""), std::string::npos);
    EXPECT_NE(html.find("<img id=\"quicklook\" src=\"quicklook.png\" width=\"800\" height=\"600\""), std::string::npos);
    // The 2 is the number of rows in the volumes table.
    EXPECT_NE(html.find("<summary>2 volumes (from x&lt;y&gt;.csv)</summary>"), std::string::npos);
    EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
    // Equal positions alone would also hold if neither text were found; the count of one on the
    // next line rules that out.
    EXPECT_EQ(html.find("http"), html.find("http-equiv"));  // no address anywhere else
    EXPECT_EQ(count(html, "http"), 1u);
    // Left without its closing bracket, the pattern also finds script tags that have attributes.
    EXPECT_EQ(count(html, "<script"), 0u);
}

TEST(ReportPage, WithoutPictureOrVolumesItSaysWhy) {
    ReportPage page;
    page.completed = true;
    page.pictureNote = "no picture: --no-quicklook";
    page.volumesNote = "no counts: the plug-in wrote no CSV file";
    const std::string html = reportPageHtml(page);
    EXPECT_NE(html.find("<p class=\"note\">no picture: --no-quicklook</p>"), std::string::npos);
    EXPECT_NE(html.find("<p class=\"note\">no counts: the plug-in wrote no CSV file</p>"), std::string::npos);
    // The notes stand in place of the picture and the table, so neither element may appear.
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_EQ(html.find("<details>"), std::string::npos);
}

}  // namespace
