// The SHA-256 of an input file for its provenance, taken on a thread of its own while the input is
// loaded and run, so that reading the file a second time costs the run no time of its own.
#pragma once

#include <string>

#include "platform/worker_threads.h"

class InputDigest {
public:
    // Starts on `path` (nothing for an empty path, the phantom's); without a thread the digest is
    // taken when it is asked for.
    explicit InputDigest(const std::string& path);
    // Waits for the thread, however the run ends.
    ~InputDigest();
    InputDigest(const InputDigest&) = delete;
    InputDigest& operator=(const InputDigest&) = delete;

    // The digest (lower-case hex), or false with `note` saying why there is none.
    bool result(std::string& digest, std::string& note);

private:
    static void take(void* self);
    void join();

    std::string path_;
    std::string digest_;
    std::string error_;
    bool ok_ = false;
    bool done_ = false;
    bool started_ = false;
    ThreadHandle thread_{};
    ThreadStart start_{};
};
