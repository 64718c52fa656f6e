// Binds the plug-in's host table to the stand-in host's entry points inside one process.
#include "testhost/in_process_host.h"

#include "host/host_functions.h"
#include "platform/module_lookup.h"
#include "hostlib/host_entries.h"

namespace {

void* resolveAll(void*, const char* name) { return findHostEntry(name); }

// Here the context is the list of exported names. A name outside it gives null even if
// findHostEntry knows it, which is how a host lacking some entries is imitated.
void* resolveListed(void* context, const char* name) {
    const auto& names = *static_cast<const std::vector<std::string>*>(context);
    for (const std::string& listed : names)
        if (listed == name) return findHostEntry(name);
    return nullptr;
}

}  // namespace

bool bindInProcessHost(HostModel& model) {
    setCurrentHostModel(&model);
    ModuleLookup lookup{nullptr, &resolveAll};
    return bindHostFunctionsWith(lookup);
}

bool bindInProcessHost(HostModel& model, const std::vector<std::string>& exportedNames) {
    setCurrentHostModel(&model);
    // The cast only fits the untyped context pointer; resolveListed turns it back to const and
    // just reads the list.
    ModuleLookup lookup{const_cast<std::vector<std::string>*>(&exportedNames), &resolveListed};
    return bindHostFunctionsWith(lookup);
}
