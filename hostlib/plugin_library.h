// Loading the plug-in library and calling it as the host does: getters, factory, dispatch slots,
// destruction, and (on 32-bit Windows) the exported class members.
#pragma once

#include <string>

class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    bool open(const std::string& path, std::string& error);
    void close();
    // The address exported under `name`, or null.
    void* symbol(const char* name) const;
    // Where the library sits in memory (its handle on Windows, null natively).
    const void* base() const;

private:
    void* handle_ = nullptr;
};

// An exported getter of a metadata text: no arguments, the default calling convention.
using PluginTextGetter = const char* (*)();
// The exported factory.
using PluginFactory = void* (*)();

// The plug-in object's dispatch slots, read from its table rather than through a class
// declaration: 0 execute, 1 isAvailable, then the virtual destructor.
bool callExecute(void* object);
bool callIsAvailable(void* object);
// Destroys the object through its virtual destructor as the platform's hosts do. On 32-bit Windows
// that is MSVC's scalar deleting destructor, slot 2 with flags 1; false with `error` set when the
// call moved the stack pointer, gave back another pointer or left the object's block allocated.
bool destroyObject(void* object, std::string& error);

// Whether this build calls the exported class members (32-bit Windows only).
bool canCallMembers();
// Calls the exported constructors, copy operations and destructor on storage of this program's own,
// and destroys a fresh object from `factory`; the JSON report of what each call did. False with
// `error` set when a member is missing or the fresh object's destruction failed.
bool callExportedMembers(const PluginLibrary& plugin, PluginFactory factory, std::string& report,
                         std::string& error);
// Constructs an interface object with the exported constructor on this program's storage and calls
// its dispatch slot `slot`; returns only if that slot returns.
void callInterfaceSlot(const PluginLibrary& plugin, int slot);
