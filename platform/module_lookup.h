// Finding the host's loaded executable and resolving its exports by name, per platform.
#pragma once

// A resolver over one module. `resolve` returns the address exported under `name`, or null.
struct ModuleLookup {
    void* context;
    void* (*resolve)(void* context, const char* name);
};

// Looks up the already loaded host executable ("Sulcora.exe" on Windows, "Sulcora" natively)
// without loading it. On success fills `out` and returns true; `releaseHostModule` must follow.
bool findHostModule(ModuleLookup& out);
void releaseHostModule(ModuleLookup& lookup);
