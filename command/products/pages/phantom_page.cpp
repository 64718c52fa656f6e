// The page of one phantom scan: the figures in a table, the images and plots inline as SVG.
#include "command/products/pages/phantom_page.h"

#include <algorithm>

#include "command/products/pages/html_text.h"
#include "command/products/pages/page_parts.h"
#include "command/products/pages/svg_plot.h"
#include "common/decimal_text.h"

namespace {

// Each voxel this many pixels: a 64 x 64 slice about 256 pixels wide.
int scaleFor(int nx, int ny) { return std::max(1, std::min(8, 256 / std::max(1, std::max(nx, ny)))); }

// Writes the page of one scan: a table of facts, four images of the slice, then plots of the ROI's
// series, its spectrum and the Weisskoff curve, all drawn as inline SVG. The measures pointer must
// be set before the call, and imageFiles must hold four names in the order of the images. The grey
// window is taken from each image's own values, so the same grey means different values in
// different images, and the caption states the two bounds.
std::string imageFigure(const PhantomPage& p, const std::string& title, const std::vector<double>& values,
                        const std::string& file) {
    SvgImage image;
    image.title = title;
    image.nx = p.nx, image.ny = p.ny, image.scale = scaleFor(p.nx, p.ny);
    image.values = values;
    greyWindowOf(values, image.low, image.high);
    const RoiBox& roi = p.measures->roi;
    image.x0 = roi.x0, image.x1 = roi.x1, image.y0 = roi.y0, image.y1 = roi.y1;
    return "<figure>" + svgImageHtml(image) + "<figcaption>" + htmlText(title) + " (grey " +
           htmlText(fixedDecimal(image.low, 1)) + " to " + htmlText(fixedDecimal(image.high, 1)) + "; " +
           linkHtml({file, file, ""}) + ")</figcaption></figure>\n";
}

// Makes the x values for a series that has only y values: counting(3, 1.0) gives 1, 2, 3. Callers
// pass the length of the y series, so that x and y match.
std::vector<double> counting(std::size_t n, double from) {
    std::vector<double> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(from + double(i));
    return out;
}

// The text goes into the paragraph as it stands, so it must already be valid markup; the one
// caller passes a literal.
std::string figure(const std::string& text) { return "<p>" + text + "</p>\n"; }

}  // namespace

std::string phantomPageHtml(const PhantomPage& p) {
    const PhantomMeasures& m = *p.measures;
    std::string out = pageStart(p.name + " - phantom QA");
    out += "<h1>" + htmlText(p.name) + "</h1>\n<p class=\"sub\">Phantom stability QA of " + htmlText(p.file) + "</p>\n";
    // The values are put together as plain text, since factsHtml passes names and values through
    // htmlText. Most figures are rounded to two or four decimals for reading, which is why the
    // link to the record follows the table.
    PageFacts facts = {
        {"acquired", p.acquired.empty() ? std::string("- (no AcquisitionDateTime or AcquisitionTime in a sidecar)")
                                        : p.acquired},
        {"volumes measured", std::to_string(p.volumes) + " (the first " + std::to_string(p.droppedVolumes) +
                                 " dropped)"},
        {"repetition time", shortestDecimal(p.repetitionTime) + " s (from the " + p.repetitionTimeSource + ")"},
        {"slice", "k = " + std::to_string(p.slice) + " (the central one, from 0)"},
        {"ROI", std::to_string(m.roiWidth) + " x " + std::to_string(m.roiWidth) + " around x " +
                    std::to_string(m.centreX) + ", y " + std::to_string(m.centreY) + " (" +
                    std::to_string(m.roi.voxels()) + " voxels within the image)"},
        {"mean signal in the ROI", fixedDecimal(m.roiSignal, 2)},
        {"SFNR (ROI mean of signal / temporal fluctuation noise)", fixedDecimal(m.roiSfnr, 2)},
        {"SNR (signal / sqrt(static spatial noise variance / volumes))", fixedDecimal(m.snr, 2)},
        {"percent fluctuation (sd of the ROI series' residuals / its mean)", fixedDecimal(m.percentFluctuation, 4) + " %"},
        {"drift (range of the second-order fit / mean)", fixedDecimal(m.drift, 4) + " %"},
        {"radius of decorrelation (CV(1) / CV(" + std::to_string(m.roiWidth) + "))", fixedDecimal(m.rdc, 2)},
    };
    out += factsHtml(facts);
    out += "<p>Every figure with all its digits, and every series: " + linkHtml({p.record, p.record, ""}) + "</p>\n";
    // These rules serve only the images block of this page, so they are kept out of the shared
    // style. The page's policy permits a further style element because it allows inline style.
    out += "<style>.images{display:flex;flex-wrap:wrap;gap:1em}.images figure{margin:0;max-width:300px}</style>\n";
    out += "<h2>Images of the slice</h2>\n<div class=\"images\">\n";
    const char* titles[4] = {"signal (mean over volumes)", "temporal fluctuation noise (sd after a second-order fit)",
                             "SFNR (signal / noise)", "static spatial noise (odd volumes minus even ones)"};
    // Pointers spare a copy of the four images. The titles, these pointers and p.imageFiles are
    // matched by index, so a change of order has to be made in all three.
    const std::vector<double>* images[4] = {&m.signal, &m.noise, &m.sfnr, &m.staticNoise};
    for (int i = 0; i < 4; ++i) out += imageFigure(p, titles[i], *images[i], p.imageFiles[std::size_t(i)]);
    out += "</div>\n<p class=\"note\">The ROI is outlined in red; y is up; a voxel without a value (0 / 0 "
           "outside the phantom) is red.</p>\n";

    out += "<h2>The ROI's mean over time</h2>\n";
    SvgPlot series;
    series.title = "ROI mean per volume, with its second-order fit";
    series.xLabel = "volume (after the dropped ones, from 1)";
    series.yLabel = "mean signal";
    series.width = 760;
    // Volumes are whole numbers, so the ticks must not fall between them.
    series.wholeX = true;
    // x counts the measured volumes from 1, so the dropped ones are not part of the numbering.
    series.series.push_back(svgSeries("ROI mean", counting(m.roiSeries.size(), 1.0), m.roiSeries, "#1f5fa8"));
    SvgSeries fit = svgSeries("second-order fit", counting(m.roiFit.size(), 1.0), m.roiFit, "#d0542a");
    fit.dashed = true;
    series.series.push_back(fit);
    out += svgPlotHtml(series);

    SvgPlot spectrum;
    spectrum.title = "Amplitude spectrum of the residuals (|FFT| / volumes)";
    spectrum.xLabel = "frequency (Hz)";
    spectrum.yLabel = "amplitude";
    spectrum.width = 760;
    // Frequencies and amplitudes are paired by index, and svgPlotHtml stops at the end of the
    // shorter one.
    spectrum.series.push_back(svgSeries("residuals", m.frequencies, m.spectrum, "#1f5fa8"));
    out += svgPlotHtml(spectrum);

    out += "<h2>Weisskoff analysis</h2>\n";
    SvgPlot weisskoff;
    weisskoff.title = "Coefficient of variation against ROI width (RDC " + fixedDecimal(m.rdc, 2) + ")";
    weisskoff.xLabel = "ROI width (voxels)";
    weisskoff.yLabel = "CV (sd of residuals / mean)";
    // On two logarithmic axes CV(1) / n is a straight line, which makes it easy to see where the
    // measured curve leaves it. A CV of zero has no logarithm, and svgPlotHtml leaves such a point
    // out.
    weisskoff.logX = weisskoff.logY = true;
    weisskoff.width = 520, weisskoff.height = 380;
    // The first entry stands for a width of 1, the second for 2 and so on, so m.weisskoffCv must
    // hold consecutive widths.
    SvgSeries measured = svgSeries("measured", counting(m.weisskoffCv.size(), 1.0), m.weisskoffCv, "#1f5fa8");
    measured.markers = true;
    weisskoff.series.push_back(measured);
    SvgSeries ideal = svgSeries("ideal CV(1) / n", counting(m.idealCv.size(), 1.0), m.idealCv, "#777");
    ideal.dashed = true;
    weisskoff.series.push_back(ideal);
    out += svgPlotHtml(weisskoff);
    out += figure("The measured curve falls like the ideal one while the noise is independent from voxel to voxel; "
                  "where it levels off, the noise is shared across the ROI (the radius of decorrelation).");
    return out + pageEnd();
}
