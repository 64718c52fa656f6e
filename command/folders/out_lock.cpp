// The lock of an --out folder.
#include "command/folders/out_lock.h"
#include "command/terminal/command_name.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Takes an exclusive flock on a file inside the output folder and keeps the descriptor open for as
// long as the lock is held. acquire drops a lock already held, tries without blocking and then
// waits if it must; release unlinks the file before closing it. An fd_ of -1 means nothing is
// held.
constexpr char kLockName[] = ".qualmira-lock";

}  // namespace

bool OutLock::acquire(const std::string& folder, const std::string& shown, std::string& error) {
    release();
    const std::string path = folder + "/" + kLockName;
    bool told = false;
    // The holder removes the file when it is done; a lock taken on a file already removed is
    // taken again on the file now in its place.
    for (;;) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            error = "cannot lock the output folder " + shown + ": " + std::strerror(errno);
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) {
                error = "cannot lock the output folder " + shown + ": " + std::strerror(errno);
                ::close(fd);
                return false;
            }
            if (!told) errorLine("waiting for another run into " + shown + " to finish");
            told = true;
            // A signal caught during the wait makes flock fail with EINTR, which is no refusal, so
            // the wait starts again.
            int held;
            do {
                held = ::flock(fd, LOCK_EX);
            } while (held != 0 && errno == EINTR);
            if (held != 0) {
                error = "cannot lock the output folder " + shown + ": " + std::strerror(errno);
                ::close(fd);
                return false;
            }
        }
        // Two runs could each hold a lock if one kept an unlinked file, so the device and inode of
        // the descriptor must match those at the path.
        struct stat held, named;
        if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            path_ = path;
            fd_ = fd;
            return true;
        }
        ::close(fd);
    }
}

void OutLock::release() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}
