// Plots and images drawn as inline SVG in the command's pages: nothing to load, text as text.
#pragma once

#include <string>
#include <vector>

struct SvgSeries {
    std::string label;
    std::vector<double> x, y;
    std::string colour = "#1f5fa8";
    bool line = true;                // joined by a line
    bool markers = false;            // a dot at each point
    bool dashed = false;
    std::vector<std::string> links;  // per point, a page the dot leads to (empty: none)
    std::vector<std::string> titles; // per point, the dot's tooltip (empty: none)
};

// A series joined by a line.
SvgSeries svgSeries(std::string label, std::vector<double> x, std::vector<double> y, std::string colour);

struct SvgPlot {
    std::string title, xLabel, yLabel;
    bool logX = false, logY = false;  // points at or below 0 are left out of a log axis
    bool wholeX = false;              // ticks on the x axis at whole numbers only (counts, scans)
    int width = 640, height = 300;
    std::vector<SvgSeries> series;
};

// The plot as an <svg> element with axes, ticks, labelled in a legend when there are several series.
std::string svgPlotHtml(const SvgPlot& plot);

// An nx x ny image (x fastest, y up on screen) in grey from `low` (black) to `high` (white), each
// voxel `scale` pixels, with a red outline around the box x0..x1, y0..y1 when x1 >= x0. NaN is red.
struct SvgImage {
    std::string title;
    int nx = 0, ny = 0, scale = 4;
    std::vector<double> values;
    double low = 0.0, high = 1.0;
    int x0 = 0, x1 = -1, y0 = 0, y1 = -1;
};
std::string svgImageHtml(const SvgImage& image);

// A grid of cells, `columns` x `rows` (row 0 at the top), each `cellWidth` x `cellHeight` pixels
// and filled with its colour (CSS colours, row after row); a run of equal cells is one rectangle.
struct SvgCells {
    std::string title;
    int columns = 0, rows = 0, cellWidth = 1, cellHeight = 1;
    std::vector<std::string> fills;
    std::string outline;  // an extra element drawn over the cells, in cell units; empty: none
    std::string cssClass = "cells";
};
std::string svgCellsHtml(const SvgCells& cells);

// The 1st and 99th percentile of the finite values (0 and 1 when there are none): the grey window.
void greyWindowOf(const std::vector<double>& values, double& low, double& high);
