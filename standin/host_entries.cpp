// The 118 host entry points: thirteen over the host model, the others harmless stubs.
#include "standin/host_entries.h"

#include <cstdint>
#include <cstring>

#include "host/host_records.h"
#include "standin/host_model.h"

// Exported by name from the program: a dynamic list natively, a module-definition file on
// Windows. Plain C names with the default calling convention (the caller removes the arguments).
#if defined(_WIN32)
#define SULCORA_ENTRY extern "C"
#else
#define SULCORA_ENTRY extern "C" __attribute__((visibility("default")))
#endif

namespace {
HostModel* model = nullptr;
}

void setCurrentHostModel(HostModel* m) { model = m; }
HostModel* currentHostModel() { return model; }

SULCORA_ENTRY std::int32_t scGetVersionOfSulcora(std::int32_t* major, std::int32_t* minor, std::int32_t* patch) {
    return model != nullptr ? model->getVersion(major, minor, patch) : 0;
}
SULCORA_ENTRY std::int32_t scGetPluginsPath(char* buffer) {
    return model != nullptr ? model->getPluginsPath(buffer) : 0;
}
SULCORA_ENTRY std::int32_t scShowLogTab() { return model != nullptr ? model->showLogTab() : 0; }
SULCORA_ENTRY std::int32_t scLogText(const char* text) { return model != nullptr ? model->logText(text) : 0; }
SULCORA_ENTRY std::int32_t scMessageBox(const char* text) { return model != nullptr ? model->messageBox(text) : 0; }
SULCORA_ENTRY std::int32_t scUpdateActiveWindow() { return model != nullptr ? model->updateActiveWindow() : 0; }
SULCORA_ENTRY std::int32_t scGetCurrentVMR(std::int32_t* a, std::int32_t* b, std::int32_t* c) {
    return model != nullptr ? model->getCurrentVmr(a, b, c) : 0;
}
SULCORA_ENTRY std::int32_t scGetNRVMPsOfCurrentVMR(NRVMPsHeader* header) {
    return model != nullptr ? model->getNrVmps(header) : 0;
}
SULCORA_ENTRY float* scGetNRVMPOfCurrentVMR(std::int32_t index, NRVMPHeader* record) {
    return model != nullptr ? model->getNrVmp(index, record) : nullptr;
}
SULCORA_ENTRY std::int32_t scSetNRVMPParametersOfCurrentVMR(std::int32_t index, NRVMPHeader* record) {
    return model != nullptr ? model->setNrVmpParameters(index, record) : 0;
}
SULCORA_ENTRY std::int32_t scCreateNRVMPsForCurrentVMR(std::int32_t a, std::int32_t b, std::int32_t c,
                                                       std::int32_t d) {
    return model != nullptr ? model->createNrVmps(a, b, c, d) : 0;
}
SULCORA_ENTRY std::int32_t scDeleteNRVMPsOfCurrentVMR() { return model != nullptr ? model->deleteNrVmps() : 0; }
SULCORA_ENTRY std::int16_t* scGetVTCOfCurrentVMR(VTCHeader* header) {
    return model != nullptr ? model->getVtcOfCurrentVmr(header) : nullptr;
}

// Arguments the caller pushed are its to remove, so a stub that takes none is safe to call
// whatever the real entry's signature.
#define SULCORA_STUB(name) \
    SULCORA_ENTRY std::int32_t name() { return model != nullptr ? model->stub(#name) : 0; }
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
