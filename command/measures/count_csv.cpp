// The per-volume counts as the plug-in wrote them to its CSV file.
#include "command/measures/count_csv.h"

#include <charconv>
#include <utility>

#include "command/inputs/user_file.h"

namespace {

// A header line and a line per volume, each far shorter than this.
constexpr std::size_t kLineBound = 128;

// "a,b,c" with three whole numbers and nothing else.
bool parseCountLine(const std::string& line, int (&fields)[3]) {
    // The whole line has to match. `std::from_chars` skips no leading blanks and takes no plus
    // sign, so " 1,2,3" and "+1,2,3" are refused, as is a number too large for an int.
    const char* at = line.data();
    const char* end = at + line.size();
    for (int i = 0; i < 3; ++i) {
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

bool readCountCsv(const std::string& path, std::int32_t volumes, VolumeCounts& counts, std::string& error) {
    std::string text;
    // The size allowed grows with the series: 100 volumes allow 101 lines of 128 bytes, or 12928
    // bytes.
    if (!readBoundedFile(path, (std::size_t(volumes > 0 ? volumes : 0) + 1) * kLineBound, "", text, error))
        return false;
    // The lines are gathered here and moved to `counts` only at the end, so a failure halfway
    // leaves the caller's counts as they were.
    VolumeCounts read;
    std::size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a line end is still read; `start` then lands beyond the text and
        // ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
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
    // An empty file has no header line and fails even when no volumes are expected.
    if (lineNumber == 0 || static_cast<std::int64_t>(read.outliers.size()) != volumes) {
        error = path + " lists " + std::to_string(read.outliers.size()) + " volumes, not " + std::to_string(volumes);
        return false;
    }
    counts = std::move(read);
    return true;
}
