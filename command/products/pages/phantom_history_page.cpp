// The trend page of a phantom-qa folder: one plot per measure over the scans, and their table.
#include "command/products/pages/phantom_history_page.h"

#include "command/products/pages/html_text.h"
#include "command/products/pages/page_parts.h"
#include "command/products/pages/svg_plot.h"
#include "common/decimal_text.h"

namespace {

// Turns the scans' rows into one page with a trend plot per measure and a table beneath. Each
// measure is a title, a pointer to a member of PhantomTrendRow and a number of decimals, and the
// same list drives the plots and the last columns of the table, so both show a figure with the
// same rounding. Rows are taken in the order given; nothing here sorts them.
struct Measure {
    const char* title;
    double PhantomTrendRow::*field;
    int decimals;
};

const Measure kMeasures[] = {
    {"SFNR", &PhantomTrendRow::sfnr, 2},
    {"SNR", &PhantomTrendRow::snr, 2},
    {"percent fluctuation", &PhantomTrendRow::fluctuation, 4},
    {"drift (%)", &PhantomTrendRow::drift, 4},
    {"radius of decorrelation", &PhantomTrendRow::rdc, 2},
};

}  // namespace

std::string phantomHistoryHtml(const std::vector<PhantomTrendRow>& rows, const std::string& order) {
    std::string out = pageStart("Phantom QA history");
    out += "<h1>Phantom QA history</h1>\n<p class=\"sub\">" + std::to_string(rows.size()) + " scans, " +
           htmlText(order) + "; each point leads to its scan's page.</p>\n";
    std::vector<double> x;
    // Scans are counted from 1 to agree with the numbers in front of the names in the table.
    for (std::size_t i = 0; i < rows.size(); ++i) x.push_back(double(i + 1));
    for (const Measure& measure : kMeasures) {
        SvgPlot plot;
        plot.title = measure.title;
        plot.xLabel = "scan (in the order of the table)";
        plot.yLabel = measure.title;
        plot.width = 760, plot.height = 240;
        // A fraction of a scan means nothing on this axis. With three scans the axis runs from 0.9
        // to 3.1 and would get steps of 0.5; this raises them to 1.
        plot.wholeX = true;
        // y starts empty and grows below together with links and titles, one entry per row,
        // because svgPlotHtml matches them to x by index.
        SvgSeries s = svgSeries(measure.title, x, {}, "#1f5fa8");
        s.markers = true;
        for (const PhantomTrendRow& row : rows) {
            s.y.push_back(row.*measure.field);
            s.links.push_back(row.page);
            s.titles.push_back(row.name + (row.acquired.empty() ? "" : " (" + row.acquired + ")") + ": " +
                               fixedDecimal(row.*measure.field, measure.decimals));
        }
        plot.series.push_back(s);
        out += svgPlotHtml(plot);
    }
    out += "<h2>Scans</h2>\n<table id=\"scans\">\n<thead><tr><th>scan</th><th>acquired</th><th class=\"n\">volumes</th>"
           "<th class=\"n\">signal</th><th class=\"n\">SFNR</th><th class=\"n\">SNR</th><th class=\"n\">fluctuation (%)</th>"
           "<th class=\"n\">drift (%)</th><th class=\"n\">RDC</th></tr></thead>\n<tbody>\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const PhantomTrendRow& r = rows[i];
        out += "<tr><td>" + std::to_string(i + 1) + ". " + linkHtml({r.page, r.name, ""}) + "</td><td>" +
               htmlText(r.acquired.empty() ? "-" : r.acquired) + "</td><td class=\"n\">" + std::to_string(r.volumes) +
               "</td><td class=\"n\">" + fixedDecimal(r.signal, 2) + "</td>";
        // The heading above is written out by hand, so its columns from SFNR to RDC must keep the
        // order of kMeasures.
        for (const Measure& measure : kMeasures)
            out += "<td class=\"n\">" + fixedDecimal(r.*measure.field, measure.decimals) + "</td>";
        out += "</tr>\n";
    }
    out += "</tbody>\n</table>\n<p>The same figures with all their digits: " +
           linkHtml({"phantom_qa.tsv", "phantom_qa.tsv", ""}) + "</p>\n";
    return out + pageEnd();
}
