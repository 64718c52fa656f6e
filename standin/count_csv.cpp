// The per-volume counts as the plug-in wrote them to its CSV file.
#include "standin/count_csv.h"

#include <charconv>
#include <cstdio>
#include <utility>

namespace {

// Loads the whole CSV file into memory, splits it into lines and accepts it only if the lines
// after the header number the volumes 1, 2, 3 and so on without a gap. The counts gather in a
// local record that replaces the caller's only after the total matches the expected volumes, so a
// failure leaves counts untouched and puts the reason in error.
bool readWholeFile(const std::string& path, std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    // A zero from fread means either the end or an error; only ferror tells them apart, and it
    // must be asked before the file is closed.
    bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

// "a,b,c" with three whole numbers and nothing else.
bool parseCountLine(const std::string& line, int (&fields)[3]) {
    const char* at = line.data();
    const char* end = at + line.size();
    for (int i = 0; i < 3; ++i) {
        // from_chars skips no white space and reports a number too large for int as an error, so
        // both "1, 4,2" and an overflowing count are refused.
        auto result = std::from_chars(at, end, fields[i]);
        if (result.ec != std::errc() || result.ptr == at) return false;
        at = result.ptr;
        if (i < 2) {
            if (at == end || *at != ',') return false;
            ++at;
        }
    }
    return at == end;
}

}  // namespace

std::string countCsvPathOf(const std::string& vtcFileName) {
    // The last three characters are replaced whatever they are and the dot stays: "run1.vtc" gives
    // "run1.csv". A shorter name gives an empty path.
    if (vtcFileName.size() < 3) return {};
    return vtcFileName.substr(0, vtcFileName.size() - 3) + "csv";
}

bool readCountCsv(const std::string& path, std::int32_t volumes, VolumeCounts& counts, std::string& error) {
    std::string text;
    if (!readWholeFile(path, text)) {
        error = "cannot read " + path;
        return false;
    }
    VolumeCounts read;
    std::size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A final line without a line end puts start past the text and ends the loop; a closing
        // line end adds no empty line.
        start = end + 1;
        ++lineNumber;
        if (lineNumber == 1) continue;  // the header names the thresholds
        int fields[3];
        if (!parseCountLine(line, fields) || fields[0] != lineNumber - 1) {
            error = path + ", line " + std::to_string(lineNumber) + ": not the counts of volume " +
                    std::to_string(lineNumber - 1);
            return false;
        }
        read.outliers.push_back(fields[1]);
        read.spikes.push_back(fields[2]);
    }
    // An empty file fails even for zero volumes, while a header alone then passes.
    if (lineNumber == 0 || static_cast<std::int64_t>(read.outliers.size()) != volumes) {
        error = path + " lists " + std::to_string(read.outliers.size()) + " volumes, not " + std::to_string(volumes);
        return false;
    }
    counts = std::move(read);
    return true;
}
