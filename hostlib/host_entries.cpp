// The 118 host entry points: thirteen over the host model, the others harmless stubs.
#include "hostlib/host_entries.h"

#include <cstdint>
#include <cstring>

#include "host/host_records.h"
#include "hostlib/host_export.h"
#include "hostlib/host_model.h"

// Exported by name: from the test host program by a dynamic list natively and a module-definition
// file on Windows, and from the host library by its export macro. Plain C names with the default
// calling convention (the caller removes the arguments).
#define SULCORA_ENTRY extern "C" SULCORA_API

namespace {

HostModel* model = nullptr;

// The plug-in's frames lie between an entry and its caller: nothing may be thrown through them.
// A call the model cannot record (out of memory) marks the session's records as incomplete.
template <typename Result, typename Call>
Result guarded(Result fallback, Call call) noexcept {
    if (model == nullptr) return fallback;
    try {
        return call(*model);
    } catch (...) {
        model->noteFault();
        return fallback;
    }
}

}  // namespace

void setCurrentHostModel(HostModel* m) { model = m; }
HostModel* currentHostModel() { return model; }

SULCORA_ENTRY std::int32_t scGetVersionOfSulcora(std::int32_t* major, std::int32_t* minor, std::int32_t* patch) {
    return guarded(0, [&](HostModel& m) { return m.getVersion(major, minor, patch); });
}
SULCORA_ENTRY std::int32_t scGetPluginsPath(char* buffer) {
    return guarded(0, [&](HostModel& m) { return m.getPluginsPath(buffer); });
}
SULCORA_ENTRY std::int32_t scShowLogTab() {
    return guarded(0, [&](HostModel& m) { return m.showLogTab(); });
}
SULCORA_ENTRY std::int32_t scLogText(const char* text) {
    return guarded(0, [&](HostModel& m) { return m.logText(text); });
}
SULCORA_ENTRY std::int32_t scMessageBox(const char* text) {
    return guarded(0, [&](HostModel& m) { return m.messageBox(text); });
}
SULCORA_ENTRY std::int32_t scUpdateActiveWindow() {
    return guarded(0, [&](HostModel& m) { return m.updateActiveWindow(); });
}
SULCORA_ENTRY std::int32_t scGetCurrentVMR(std::int32_t* a, std::int32_t* b, std::int32_t* c) {
    return guarded(0, [&](HostModel& m) { return m.getCurrentVmr(a, b, c); });
}
SULCORA_ENTRY std::int32_t scGetNRVMPsOfCurrentVMR(NRVMPsHeader* header) {
    return guarded(0, [&](HostModel& m) { return m.getNrVmps(header); });
}
SULCORA_ENTRY float* scGetNRVMPOfCurrentVMR(std::int32_t index, NRVMPHeader* record) {
    return guarded<float*>(nullptr, [&](HostModel& m) { return m.getNrVmp(index, record); });
}
SULCORA_ENTRY std::int32_t scSetNRVMPParametersOfCurrentVMR(std::int32_t index, NRVMPHeader* record) {
    return guarded(0, [&](HostModel& m) { return m.setNrVmpParameters(index, record); });
}
SULCORA_ENTRY std::int32_t scCreateNRVMPsForCurrentVMR(std::int32_t a, std::int32_t b, std::int32_t c,
                                                       std::int32_t d) {
    return guarded(0, [&](HostModel& m) { return m.createNrVmps(a, b, c, d); });
}
SULCORA_ENTRY std::int32_t scDeleteNRVMPsOfCurrentVMR() {
    return guarded(0, [&](HostModel& m) { return m.deleteNrVmps(); });
}
SULCORA_ENTRY std::int16_t* scGetVTCOfCurrentVMR(VTCHeader* header) {
    return guarded<std::int16_t*>(nullptr, [&](HostModel& m) { return m.getVtcOfCurrentVmr(header); });
}

// Arguments the caller pushed are its to remove, so a stub that takes none is safe to call
// whatever the real entry's signature.
#define SULCORA_STUB(name) \
    SULCORA_ENTRY std::int32_t name() { return guarded(0, [](HostModel& m) { return m.stub(#name); }); }
#define SULCORA_SKIP(name)
QUALMIRA_HOST_ENTRIES(SULCORA_STUB, SULCORA_SKIP)
#undef SULCORA_SKIP
#undef SULCORA_STUB

namespace {

#define SULCORA_ROW(name) {#name, reinterpret_cast<void*>(&name)},
const HostEntry kEntries[] = {QUALMIRA_HOST_ENTRIES(SULCORA_ROW, SULCORA_ROW)};
#undef SULCORA_ROW

static_assert(sizeof kEntries / sizeof kEntries[0] == 118, "the host offers 118 entry points");

}  // namespace

const HostEntry* hostEntries() { return kEntries; }
std::size_t hostEntryCount() { return sizeof kEntries / sizeof kEntries[0]; }

void* findHostEntry(const char* name) {
    for (const HostEntry& entry : kEntries)
        if (std::strcmp(entry.name, name) == 0) return entry.address;
    return nullptr;
}
