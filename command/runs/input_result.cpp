// The texts of an input run's result that every product shares.
#include "command/runs/input_result.h"

namespace {

std::string statusText(InputStatus status) {
    return status == InputStatus::completed ? "completed" : status == InputStatus::failed ? "failed" : "error";
}

}  // namespace

std::string resultText(const InputResult& r) {
    return statusText(r.status) + (r.reason.empty() ? std::string() : ": " + r.reason);
}

std::string dimensionsText(const RunSummary& s) {
    return std::to_string(s.dims[0]) + "x" + std::to_string(s.dims[1]) + "x" + std::to_string(s.dims[2]) + "x" +
           std::to_string(s.dims[3]);
}
