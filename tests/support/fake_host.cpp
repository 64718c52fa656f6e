// An in-process host for unit tests.
#include "tests/support/fake_host.h"

namespace {

// The host entries are plain functions without a context argument, so they find the recording
// object here.
FakeHostLog* current = nullptr;

std::int32_t QUALMIRA_HOST_CALL recordLog(const char* text) {
    current->logLines.push_back(text);
    current->events.push_back(std::string("log: ") + text);
    return 1;
}

std::int32_t QUALMIRA_HOST_CALL recordBox(const char* text) {
    current->messageBoxes.push_back(text);
    current->events.push_back(std::string("box: ") + text);
    return 1;
}

}  // namespace

// The old table is copied in the initialiser list, before the body overwrites it, for the
// destructor to put back.
FakeHostLog::FakeHostLog() : saved_(hostFunctions) {
    current = this;
    hostFunctions = HostFunctions{};
    hostFunctions.scLogText = &recordLog;
    hostFunctions.scMessageBox = &recordBox;
}

FakeHostLog::~FakeHostLog() {
    hostFunctions = saved_;
    current = nullptr;
}
