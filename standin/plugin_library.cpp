// Loading the plug-in library and calling it as the host does.
#include "standin/plugin_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// Member functions of the 32-bit Windows ABI take the object in ECX (thiscall) and return a
// bool in AL; natively the object is the first ordinary argument.
#if defined(_WIN32) && defined(__i386__)
using BoolSlot = bool(__attribute__((thiscall)) *)(void* self);
using VoidSlot = void(__attribute__((thiscall)) *)(void* self);
#else
using BoolSlot = bool (*)(void* self);
using VoidSlot = void (*)(void* self);
#endif

void* slot(void* object, int index) {
    void** table = *static_cast<void***>(object);
    return table[index];
}

}  // namespace

PluginLibrary::~PluginLibrary() { close(); }

bool PluginLibrary::open(const std::string& path, std::string& error) {
    close();
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        error = "cannot load the plug-in '" + path + "' (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    handle_ = reinterpret_cast<void*>(module);
#else
    // A bare file name means the file in the current folder, not a search of the library path.
    std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        error = "cannot load the plug-in '" + path + "': " + (reason != nullptr ? reason : "unknown reason");
        return false;
    }
#endif
    return true;
}

void PluginLibrary::close() {
    if (handle_ == nullptr) return;
#if defined(_WIN32)
    FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
    handle_ = nullptr;
}

void* PluginLibrary::symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
#else
    return dlsym(handle_, name);
#endif
}

bool callExecute(void* object) { return reinterpret_cast<BoolSlot>(slot(object, 0))(object); }

bool callIsAvailable(void* object) { return reinterpret_cast<BoolSlot>(slot(object, 1))(object); }

void callDeletingDestructor(void* object) { reinterpret_cast<VoidSlot>(slot(object, 3))(object); }
