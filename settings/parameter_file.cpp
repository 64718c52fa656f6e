// Reading the run settings from the parameter file, and the parameter table in the log.
#include "settings/parameter_file.h"

#include "host/host_functions.h"
#include "settings/parameter_table.h"
#include "settings/parameter_text.h"
#include "text/message_texts.h"

namespace {

// The file streams through this block: a line of any length costs no more memory.
constexpr unsigned kReadBlockSize = 4096;

}  // namespace

void readParameterFile(const FileCalls& files, const char* path, QualitySettings& settings) {
    OpenedFile file;
    if (openFile(file, files, path, FileOpening::kReading)) {
        ParameterReader reader;
        startParameterReader(reader, settings);
        char block[kReadBlockSize];
        // The end of the file and a failed read both end the reading; what was read stays.
        for (;;) {
            std::size_t got = readFile(file, block, sizeof block);
            if (got == 0) break;
            feedParameterText(reader, block, got);
        }
        finishParameterText(reader);
        // Only read: a failure at the close changes nothing that was read.
        closeFile(file);
    } else {
        hostFunctions.scLogText(message::parameterFileMissing);
    }
    logParameterTable(settings);
}
