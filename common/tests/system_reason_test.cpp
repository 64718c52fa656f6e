// Tests of the system's reasons for failed file operations as the user reads them.
#include "common/system_reason.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <cerrno>

namespace {

TEST(SystemReason, EachFailureIsToldInPlainWords) {
    const struct {
        int number;
        const char* text;
    } cases[] = {
        {ENOSPC, "no space left on device"},  // the test's folder still has inodes
        {ENAMETOOLONG, "the name is too long for the file system"},
        {ENOENT, "no such file or folder"},
        {EMFILE, "too many open files (the limit per process, ulimit -n)"},
        {0, "the system gave no reason"},
#if !defined(_WIN32)
        // The C library's own texts, with a small first letter.
        {EDQUOT, "disk quota exceeded"},
        {EACCES, "permission denied"},
        {EROFS, "read-only file system"},
        {EIO, "input/output error"},
#endif
    };
    for (const auto& c : cases) EXPECT_EQ(systemReason(c.number, "/tmp/x"), c.text) << c.number;
}

#if !defined(_WIN32)
TEST(SystemReason, AFileTooLargeNamesTheFileSizeLimitWhenOneIsSet) {
    struct rlimit before;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit lowered = before;
    lowered.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    const std::string limited = systemReason(EFBIG, "/tmp/x");
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    EXPECT_EQ(limited, "file too large: beyond the file-size limit of 1048576 bytes (ulimit -f)");
    if (before.rlim_cur == RLIM_INFINITY) {
        EXPECT_EQ(systemReason(EFBIG, "/tmp/x"), "file too large for the file system");
    }
}

#endif

}  // namespace
