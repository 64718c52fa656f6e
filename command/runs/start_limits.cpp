// The machine's limits that starting a child may meet.
#include "command/runs/start_limits.h"

#include <sys/resource.h>

#include <cerrno>

#include "common/system_reason.h"

namespace {

// Turns the error number of a failed child start into a phrase naming the limit behind it. The
// soft limit is read when the text is made, and one that cannot be read shows as "unlimited", just
// like an infinite one.
std::string softLimit(int resource) {
    struct rlimit limit;
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return "unlimited";
    return std::to_string(limit.rlim_cur);
}

}  // namespace

std::string startLimitText(int number) {
    switch (number) {
        case EMFILE: return "the limit on open files (ulimit -n " + softLimit(RLIMIT_NOFILE) + ")";
        case ENFILE: return "the system's limit on open files";
        case EAGAIN: return "the limit on processes and threads (ulimit -u " + softLimit(RLIMIT_NPROC) + ")";
        case ENOMEM: return "the memory for another process";
        default: return "the system's refusal (" + systemReason(number, "") + ")";
    }
}
