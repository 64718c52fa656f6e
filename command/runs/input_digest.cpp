// The SHA-256 of an input file, taken beside the run.
#include "command/runs/input_digest.h"

#include "common/sha256.h"

// Hashes a file on a thread started at construction. result() joins that thread, or hashes the
// file itself if none could be started; the destructor joins too, because the thread writes into
// this object.
InputDigest::InputDigest(const std::string& path) : path_(path) {
    if (path_.empty()) return;
    start_ = ThreadStart{&InputDigest::take, this};
    started_ = startThread(thread_, start_);
}

InputDigest::~InputDigest() { join(); }

void InputDigest::take(void* self) {
    InputDigest& d = *static_cast<InputDigest*>(self);
    d.ok_ = sha256OfFile(d.path_, d.digest_, d.error_);
}

void InputDigest::join() {
    if (!started_) return;
    joinThread(thread_);
    started_ = false;
    done_ = true;
}

bool InputDigest::result(std::string& digest, std::string& note) {
    digest.clear();
    note.clear();
    if (path_.empty()) return false;
    join();
    // Reached when no thread ran; done_ then spares a second call the reading.
    if (!done_) {
        take(this);
        done_ = true;
    }
    if (!ok_) {
        note = error_;
        return false;
    }
    digest = digest_;
    return true;
}
