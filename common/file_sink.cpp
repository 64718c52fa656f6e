// Writing the files of one folder.
#include "common/file_sink.h"

#include "common/whole_file.h"

// Asks the claim callback, if there is one, before writing; a refused name stops at the && and its
// bytes are not written.
bool FileSink::claimOnly(const std::string& relative, std::string& error) const {
    return claim == nullptr || claim(context, relative, error);
}

bool FileSink::write(const std::string& relative, const std::string& bytes, std::string& error) const {
    return claimOnly(relative, error) && writeWholeFile(pathOf(relative), bytes, error, *calls);
}
