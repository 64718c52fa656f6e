// Binding of host entry points by name, and the host-version gate.
#include "host/host_functions.h"

#include <cstring>

#include "platform/module_lookup.h"

// Fills one shared table, hostFunctions, with addresses looked up by name, then uses it to judge
// whether the host is recent enough. Binding has to come first, because passVersionGate calls the
// version entry without a null test. Only that entry decides whether binding succeeds;
// firstMissingCalledEntry afterwards tells which other called entry is null.
HostFunctions hostFunctions = {};

namespace {

template <typename T>
void store(T& entry, void* address) {
    static_assert(sizeof(T) == sizeof(void*), "entries are plain addresses");
    std::memcpy(&entry, &address, sizeof address);
}

}  // namespace

bool bindHostFunctionsWith(const ModuleLookup& lookup) {
    store(hostFunctions.scGetVersionOfSulcora, lookup.resolve(lookup.context, "scGetVersionOfSulcora"));
    if (hostFunctions.scGetVersionOfSulcora == nullptr) return false;
#define QUALMIRA_BIND(name) store(hostFunctions.name, lookup.resolve(lookup.context, #name));
// The version entry is already stored above, so the strcmp keeps the list from looking it up a
// second time.
#define QUALMIRA_BIND_CALLED(name) \
    if (std::strcmp(#name, "scGetVersionOfSulcora") != 0) QUALMIRA_BIND(name)
    QUALMIRA_HOST_ENTRIES(QUALMIRA_BIND, QUALMIRA_BIND_CALLED)
#undef QUALMIRA_BIND_CALLED
#undef QUALMIRA_BIND
    return true;
}

bool bindHostFunctions() {
    ModuleLookup lookup{};
    if (!findHostModule(lookup)) return false;
    bool bound = bindHostFunctionsWith(lookup);
    releaseHostModule(lookup);
    return bound;
}

bool isVersionAtLeast(std::int32_t major, std::int32_t minor, std::int32_t patch, std::int32_t requiredMajor,
                      std::int32_t requiredMinor, std::int32_t requiredPatch) {
    if (requiredMajor < major) return true;
    if (requiredMajor > major) return false;
    // Reached only with equal majors: 2.1.0 against a required 2.0.5 passes here, and the patches
    // are never compared.
    if (requiredMinor < minor) return true;
    if (requiredMinor > minor) return false;
    return patch >= requiredPatch;
}

bool passVersionGate(const char* refusal) {
    // A host that writes nothing leaves 0.0.0, which is below the minimum 2.0.0 and so is refused.
    std::int32_t major = 0, minor = 0, patch = 0;
    hostFunctions.scGetVersionOfSulcora(&major, &minor, &patch);
    if (isVersionAtLeast(major, minor, patch, minimumHostVersion.major, minimumHostVersion.minor,
                         minimumHostVersion.patch))
        return true;
    if (hostFunctions.scMessageBox != nullptr)
        hostFunctions.scMessageBox(refusal);
    return false;
}

const char* firstMissingCalledEntry() {
#define QUALMIRA_SKIP(name)
#define QUALMIRA_CHECK(name) \
    if (hostFunctions.name == nullptr) return #name;
    // The order of the list decides which name is reported when several are null.
    QUALMIRA_HOST_ENTRIES(QUALMIRA_SKIP, QUALMIRA_CHECK)
#undef QUALMIRA_CHECK
#undef QUALMIRA_SKIP
    return nullptr;
}
