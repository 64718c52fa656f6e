// Loading the plug-in library and calling it as the host does.
#include "hostlib/plugin_library.h"

#include <cstdint>
#include <cstdio>

#include "common/json_text.h"

#if defined(_WIN32)
#include <malloc.h>
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// Member functions of the 32-bit Windows ABI take the object in ECX (thiscall) and return a
// bool in AL; natively the object is the first ordinary argument.
#if defined(_WIN32) && defined(__i386__)
#define SULCORA_MSVC_CONVENTION 1
using BoolSlot = bool(__attribute__((thiscall)) *)(void* self);
#else
#define SULCORA_MSVC_CONVENTION 0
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

const void* PluginLibrary::base() const {
#if defined(_WIN32)
    return handle_;
#else
    return nullptr;
#endif
}

bool callExecute(void* object) { return reinterpret_cast<BoolSlot>(slot(object, 0))(object); }

bool callIsAvailable(void* object) { return reinterpret_cast<BoolSlot>(slot(object, 1))(object); }

#if !SULCORA_MSVC_CONVENTION

// Itanium: slot 2 is the complete-object destructor, slot 3 the deleting one.
bool destroyObject(void* object, std::string&) {
    reinterpret_cast<VoidSlot>(slot(object, 3))(object);
    return true;
}

bool canCallMembers() { return false; }

bool callExportedMembers(const PluginLibrary&, PluginFactory, std::string&, std::string& error) {
    error = "the exported members are called on 32-bit Windows only";
    return false;
}

void callInterfaceSlot(const PluginLibrary&, int) {}

#else

namespace {

struct ThiscallOutcome {
    std::uint32_t eax;
    std::int32_t removed;  // bytes the callee took off the stack
};

// Calls `function` as MSVC's code calls a member: the object in ECX and one word pushed (the
// argument, or a spare word for a member that takes none), so a callee that removes the wrong
// number of bytes shows, and the stack pointer is put back whatever it did.
ThiscallOutcome callThiscall(const void* function, void* self, std::uint32_t word) {
    std::uint32_t eax = 0, before = 0, after = 0;
    asm volatile(
        "movl %%esp, %%edi\n\t"
        "pushl %[word]\n\t"
        "call *%[function]\n\t"
        "movl %%esp, %%edx\n\t"
        "movl %%edi, %%esp\n\t"
        : "=a"(eax), "=d"(after), "=D"(before), "+c"(self)
        : [function] "S"(function), [word] "b"(word)
        : "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
    return {eax, static_cast<std::int32_t>(after - (before - 4))};
}

std::uint32_t word(const void* pointer) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer)); }

// The library and this program are both MinGW builds on msvcrt.dll: the library's allocator is
// this C runtime's heap, and walking it shows whether a block is still allocated.
bool heapBlockInUse(const void* block) {
    _HEAPINFO entry{};
    while (_heapwalk(&entry) == _HEAPOK)
        if (entry._pentry == block) return entry._useflag == _USEDENTRY;
    return false;
}

char hexDigit(unsigned v) { return "0123456789abcdef"[v & 15u]; }

std::string hexWord(std::uint32_t value) {
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) text += hexDigit(value >> shift);
    return text;
}

}  // namespace

bool destroyObject(void* object, std::string& error) {
    if (!heapBlockInUse(object)) {
        error = "the object at " + hexWord(word(object)) + " is no allocated block of the C runtime's heap";
        return false;
    }
    ThiscallOutcome outcome = callThiscall(slot(object, 2), object, 1);
    if (outcome.removed != 4)
        error = "the deleting destructor (slot 2) took " + std::to_string(outcome.removed) +
                " bytes off the stack instead of its 4-byte flags";
    else if (outcome.eax != word(object))
        error = "the deleting destructor (slot 2) returned " + hexWord(outcome.eax) + " instead of the object " +
                hexWord(word(object));
    else if (heapBlockInUse(object))
        error = "the deleting destructor (slot 2) left the object's block allocated";
    else
        return true;
    return false;
}

bool canCallMembers() { return true; }

namespace {

// Host storage for one object (its dispatch pointer), prefilled with a value of the host's own.
struct HostObject {
    const void* dispatch = reinterpret_cast<const void*>(std::uintptr_t(0xCDCDCDCDu));
};

struct MemberCaller {
    const PluginLibrary& plugin;
    const void* pluginTable;
    const void* interfaceTable;
    std::string calls;
    std::string missing;

    std::string tableName(const void* table) const {
        if (table == pluginTable) return "plugin";
        if (table == interfaceTable) return "interface";
        if (table == HostObject().dispatch) return "host";
        return "other";
    }

    // The member exported as `name` (noted as missing when absent) and its slot in the plug-in
    // object's table (-1: none).
    void* find(const char* name, int& slotIndex) {
        void* function = plugin.symbol(name);
        if (function == nullptr) missing += std::string(missing.empty() ? "" : ", ") + name;
        slotIndex = -1;
        for (int i = 0; i < 3 && function != nullptr; ++i)
            if (static_cast<void* const*>(pluginTable)[i] == function) slotIndex = i;
        return function;
    }

    void note(const char* name, int slotIndex, const std::string& outcome) {
        calls += std::string(calls.empty() ? "" : ",") + "{\"member\":" + jsonText(name) +
                 ",\"pluginSlot\":" + jsonInt(slotIndex) + outcome + "}";
    }

    // Calls the member exported as `name` on `object` with `argument` pushed; notes what it did.
    void call(const char* name, HostObject& object, std::uint32_t argument) {
        int slotIndex = -1;
        void* function = find(name, slotIndex);
        if (function == nullptr) return;
        const void* before = object.dispatch;
        ThiscallOutcome outcome = callThiscall(function, &object, argument);
        note(name, slotIndex,
             ",\"removed\":" + jsonInt(outcome.removed) + ",\"returnedThis\":" +
                 jsonBool(outcome.eax == word(&object)) + ",\"al\":" + jsonInt(outcome.eax & 0xFFu) +
                 ",\"dispatch\":" + jsonText(tableName(object.dispatch)) +
                 ",\"dispatchChanged\":" + jsonBool(object.dispatch != before));
    }

    // Only where the member exported as `name` sits: execute would start a run.
    void locate(const char* name) {
        int slotIndex = -1;
        if (find(name, slotIndex) != nullptr) note(name, slotIndex, "");
    }
};

std::uint32_t rva(const PluginLibrary& plugin, const void* address) {
    return word(address) - word(plugin.base());
}

}  // namespace

bool callExportedMembers(const PluginLibrary& plugin, PluginFactory factory, std::string& report,
                         std::string& error) {
    void* fresh = factory();
    if (fresh == nullptr) {
        error = "createPlugin returned no object";
        return false;
    }
    MemberCaller caller{plugin, *static_cast<void**>(fresh), plugin.symbol("??_7SULCPluginInterface@@6B@"), "", ""};
    HostObject plugged, base, copy;
    caller.call("??0sulcplugin@@QAE@XZ", plugged, 0);
    caller.call("?isAvailable@sulcplugin@@UBE_NXZ", plugged, 0);
    caller.locate("?execute@sulcplugin@@UAE_NXZ");
    caller.call("??0SULCPluginInterface@@QAE@XZ", base, 0);
    caller.call("??0SULCPluginInterface@@QAE@ABV0@@Z", copy, word(&base));
    caller.call("??4SULCPluginInterface@@QAEAAV0@ABV0@@Z", plugged, word(&base));
    // As the destructor of a host class derived from sulcplugin leaves the object before calling it.
    plugged.dispatch = HostObject().dispatch;
    caller.call("??1sulcplugin@@UAE@XZ", plugged, 0);
    std::string destroyError;
    bool destroyed = destroyObject(fresh, destroyError);
    report = "{\"pluginTable\":" + jsonInt(rva(plugin, caller.pluginTable)) + ",\"calls\":[" + caller.calls +
             "],\"freshDestroyed\":" + jsonBool(destroyed) + "}\n";
    if (!caller.missing.empty()) error = "the plug-in exports no " + caller.missing;
    else if (!destroyed) error = destroyError;
    return caller.missing.empty() && destroyed;
}

void callInterfaceSlot(const PluginLibrary& plugin, int slotIndex) {
    HostObject object;
    void* construct = plugin.symbol("??0SULCPluginInterface@@QAE@XZ");
    if (construct == nullptr) return;
    callThiscall(construct, &object, 0);
    callThiscall(slot(&object, slotIndex), &object, 0);
}

#endif
