// The module-level table of host entry points and their binding by name, with the version gate.
#pragma once

#include <cstdint>

#include "host/host_entry_names.h"
#include "host/host_records.h"
#include "platform/module_lookup.h"

#if defined(_WIN32) && !defined(_WIN64)
#define QUALMIRA_HOST_CALL __cdecl
#else
#define QUALMIRA_HOST_CALL
#endif

// Types of the thirteen entries the plug-in calls (arguments are all 32-bit in the product).
using scGetVersionOfSulcora_fn = std::int32_t(QUALMIRA_HOST_CALL*)(std::int32_t*, std::int32_t*, std::int32_t*);
using scGetPluginsPath_fn = std::int32_t(QUALMIRA_HOST_CALL*)(char*);
using scShowLogTab_fn = std::int32_t(QUALMIRA_HOST_CALL*)();
using scLogText_fn = std::int32_t(QUALMIRA_HOST_CALL*)(const char*);
using scMessageBox_fn = std::int32_t(QUALMIRA_HOST_CALL*)(const char*);
using scUpdateActiveWindow_fn = std::int32_t(QUALMIRA_HOST_CALL*)();
using scGetCurrentVMR_fn = std::int32_t(QUALMIRA_HOST_CALL*)(std::int32_t*, std::int32_t*, std::int32_t*);
using scGetNRVMPsOfCurrentVMR_fn = std::int32_t(QUALMIRA_HOST_CALL*)(NRVMPsHeader*);
using scGetNRVMPOfCurrentVMR_fn = float*(QUALMIRA_HOST_CALL*)(std::int32_t, NRVMPHeader*);
using scSetNRVMPParametersOfCurrentVMR_fn = std::int32_t(QUALMIRA_HOST_CALL*)(std::int32_t, NRVMPHeader*);
using scCreateNRVMPsForCurrentVMR_fn = std::int32_t(QUALMIRA_HOST_CALL*)(std::int32_t, std::int32_t, std::int32_t,
                                                                         std::int32_t);
using scDeleteNRVMPsOfCurrentVMR_fn = std::int32_t(QUALMIRA_HOST_CALL*)();
using scGetVTCOfCurrentVMR_fn = std::int16_t*(QUALMIRA_HOST_CALL*)(VTCHeader*);

#define QUALMIRA_UNTYPED_ENTRY(name) void* name;
#define QUALMIRA_TYPED_ENTRY(name) name##_fn name;
struct HostFunctions {
    QUALMIRA_HOST_ENTRIES(QUALMIRA_UNTYPED_ENTRY, QUALMIRA_TYPED_ENTRY)
};
#undef QUALMIRA_UNTYPED_ENTRY
#undef QUALMIRA_TYPED_ENTRY

constexpr int kHostEntryCount = 118;

// The one table of the library; every run rebinds it before use.
extern HostFunctions hostFunctions;

struct HostVersion {
    std::int32_t major;
    std::int32_t minor;
    std::int32_t patch;
};
constexpr HostVersion minimumHostVersion = {2, 0, 0};

// Resolves every name through `lookup`; false (and only the version entry written) when the
// module or its version entry is missing.
bool bindHostFunctionsWith(const ModuleLookup& lookup);
// Binds against the host executable loaded in this process.
bool bindHostFunctions();

bool isVersionAtLeast(std::int32_t major, std::int32_t minor, std::int32_t patch, std::int32_t requiredMajor,
                      std::int32_t requiredMinor, std::int32_t requiredPatch);

// Asks the host for its version and refuses a host older than minimumHostVersion, showing
// `refusal` in a message box.
bool passVersionGate(const char* refusal);

// Name of the first of the twelve called entries besides the version entry that is null, or null
// when all are bound.
const char* firstMissingCalledEntry();
