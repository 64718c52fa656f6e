// The lock of an --out folder: one run at a time writes output folders into it.
#pragma once

#include <string>

// Held from before the run looks at the output folders until it has finished with them. The
// system releases it when the process ends however it ends, so a killed run never leaves it held.
class OutLock {
public:
    OutLock() = default;
    ~OutLock() { release(); }
    OutLock(const OutLock&) = delete;
    OutLock& operator=(const OutLock&) = delete;

    // Takes the lock of `folder`, waiting while another run holds it (and saying so once on
    // standard error, naming the folder as `shown`). False with `error` set when it cannot be had.
    bool acquire(const std::string& folder, const std::string& shown, std::string& error);
    void release();

private:
    std::string path_;
    int fd_ = -1;
};
