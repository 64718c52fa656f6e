// Loading the plug-in library and calling it as the host does: getters, factory, dispatch slots.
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

private:
    void* handle_ = nullptr;
};

// An exported getter of a metadata text: no arguments, the default calling convention.
using PluginTextGetter = const char* (*)();
// The exported factory.
using PluginFactory = void* (*)();

// The plug-in object's dispatch slots, read from its table rather than through a class
// declaration: 0 execute, 1 isAvailable, then the virtual destructor (complete, deleting).
bool callExecute(void* object);
bool callIsAvailable(void* object);
void callDeletingDestructor(void* object);
