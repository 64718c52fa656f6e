// A small JSON file read whole through the platform's file seam.
#include "common/json_file.h"

// Reads the file in chunks, stops once the limit is passed, then parses the text and reports the
// first thing wrong as a clause.
bool readJsonObjectFile(const std::string& path, std::size_t limit, JsonValue& value, std::string& problem,
                        const FileCalls& calls) {
    OpenedFile file;
    if (!openFile(file, calls, path.c_str(), FileOpening::kReading)) {
        problem = "it cannot be read";
        return false;
    }
    std::string text;
    char buffer[65536];
    bool failed = false;
    // At exactly `limit` bytes one more read is needed to tell a full file from one too large. The
    // text can pass the limit by one buffer at most.
    while (text.size() <= limit) {
        std::size_t got = 0;
        const FileResult result = calls.read(file.handle, buffer, sizeof buffer, got);
        if (result == FileResult::kInterrupted) continue;
        if (result == FileResult::kFailed) failed = true;
        if (result == FileResult::kFailed || got == 0) break;
        text.append(buffer, got);
    }
    closeFile(file);
    std::string error;
    // A failed read comes first: the part already read might otherwise pass as a complete text.
    if (failed) problem = "it cannot be read";
    else if (text.size() > limit) problem = "it is larger than " + std::to_string(limit) + " bytes";
    else if (!parseJson(text, value, error)) problem = "it is not JSON: " + error;
    else if (value.kind != JsonValue::Kind::object) problem = "it is not a JSON object";
    else return true;
    return false;
}
