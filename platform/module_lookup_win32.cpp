// Host module lookup on Windows: the host's already loaded executable, by file name.
#if defined(_WIN32)
#include <windows.h>

#include "platform/module_lookup.h"

namespace {

void* resolveWin32(void* context, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(context), name));
}

}  // namespace

bool findHostModule(ModuleLookup& out) {
    // Takes no reference, so there is nothing to give back.
    HMODULE module = GetModuleHandleA("Sulcora.exe");
    if (module == nullptr) return false;
    out.context = module;
    out.resolve = &resolveWin32;
    return true;
}

void releaseHostModule(ModuleLookup& lookup) { lookup.context = nullptr; }
#endif
