// The system's reason for a failed file operation.
#include "common/system_reason.h"

#include <cerrno>
#include <cstring>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/statvfs.h>
#endif

namespace {

// The folder `path` lies in, for asking its file system.
std::string folderOf(const std::string& path) {
    // The last slash decides: "a/b" gives "a", a bare "b" gives the current folder, and "/b" gives
    // the root instead of an empty path.
    const std::size_t at = path.find_last_of('/');
    if (at == std::string::npos) return ".";
    return at == 0 ? std::string("/") : path.substr(0, at);
}

std::string fullDevice(const std::string& path) {
#if !defined(_WIN32)
    struct statvfs info;
    // The folder is asked because the file itself may not exist. A total of 0 inodes means the
    // file system does not count them, so 0 available says nothing there.
    if (::statvfs(folderOf(path).c_str(), &info) == 0 && info.f_files > 0 && info.f_favail == 0)
        return "no inodes left on device (the file system holds no more files)";
#else
    (void)path;
#endif
    return "no space left on device";
}

std::string tooLarge() {
#if !defined(_WIN32)
    struct rlimit limit;
    // Without a limit on the process, the file system's own bound is the reason left.
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return "file too large: beyond the file-size limit of " + std::to_string(limit.rlim_cur) +
               " bytes (ulimit -f)";
#endif
    return "file too large for the file system";
}

}  // namespace

std::string systemReason(int number, const std::string& path) {
    switch (number) {
        case ENOSPC: return fullDevice(path);
#if defined(EDQUOT)
        case EDQUOT: return "disk quota exceeded";
#endif
        case EFBIG: return tooLarge();
        case ENAMETOOLONG: return "the name is too long for the file system";
        case ENOENT: return "no such file or folder";
        case EMFILE: return "too many open files (the limit per process, ulimit -n)";
        case ENFILE: return "too many open files in the system";
        case 0: return "the system gave no reason";
        default: break;
    }
    std::string text = std::strerror(number);
    // Lowers the first letter unless a second capital follows: "Permission denied" becomes
    // "permission denied", while a text that opens with an abbreviation keeps its capitals.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = char(text[0] - 'A' + 'a');
    return text;
}
