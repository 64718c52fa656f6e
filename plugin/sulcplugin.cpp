// The exported shell: the plug-in classes as the host's platform lays them out, the factory and the
// metadata getters. It calls into the core and lets nothing escape to the host.
#include "plugin/sulcplugin.h"

#include <new>

#include "run/run_sequence.h"
#include "text/metadata_texts.h"

namespace {

// The core throws nothing; noexcept turns a stray exception into termination, never into an
// unwinding through the host's frames.
bool runOnce() noexcept { return executeRun(); }

}  // namespace

#if !QUALMIRA_CLASSES_LAID_BY_HAND
// ---- The compiler's own layout: Itanium natively, MSVC's when MSVC builds the DLL. ----

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// The interface has no members: its special members only install the dispatch pointer.
SULCPluginInterface::SULCPluginInterface() = default;
SULCPluginInterface::SULCPluginInterface(const SULCPluginInterface&) = default;
SULCPluginInterface& SULCPluginInterface::operator=(const SULCPluginInterface&) = default;

sulcplugin::sulcplugin() = default;
sulcplugin::~sulcplugin() = default;

bool sulcplugin::execute() { return runOnce(); }

bool sulcplugin::isAvailable() const { return true; }

sulcplugin* createPlugin() { return new (std::nothrow) sulcplugin(); }

#else
// ---- Win32 built by MinGW: MSVC's 32-bit layout of both classes, laid by hand. ----
// Members are thiscall (the object in ECX, stack arguments removed by the callee) and return the
// object where MSVC's do; Qualmira-mingw.def exports them under MSVC's decorated names. The word
// before each dispatch table leads to the class's run-time type records as MSVC lays them out, so
// a host's typeid or dynamic_cast reads only records inside this module.

#if !defined(__i386__)
#error "the hand-laid classes follow MSVC's 32-bit x86 layout"
#endif

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define QUALMIRA_THISCALL __attribute__((thiscall))

// To a host an object of either class is its dispatch pointer alone.
class sulcplugin {
public:
    const void* const* dispatch;
};

struct TypeDescriptor {
    const void* const* typeInfoDispatch;
    void* readableName;  // the host's runtime caches the undecorated name here: writable
    char name[28];
};
struct ClassHierarchy;
struct BaseClass {
    TypeDescriptor* type;
    std::uint32_t containedBases;
    std::int32_t memberOffset, baseTableOffset, offsetInBaseTable;
    std::uint32_t attributes;
    const ClassHierarchy* hierarchy;
};
struct ClassHierarchy {
    std::uint32_t signature, attributes, baseCount;
    const BaseClass* const* bases;
};
struct ObjectLocator {
    std::uint32_t signature, offset, constructorOffset;
    TypeDescriptor* type;
    const ClassHierarchy* hierarchy;
};

// Both tables, each after the word that leads to its class's locator, then the two locators.
struct DispatchTables {
    const ObjectLocator* interfaceLocatorWord;
    const void* interfaceSlots[2];
    const ObjectLocator* pluginLocatorWord;
    const void* pluginSlots[3];
    ObjectLocator interfaceLocator;
    ObjectLocator pluginLocator;
};

namespace {

[[noreturn]] void endProcess(const char* what) {
    std::fprintf(stderr, "Qualmira: %s; ending the process.\n", what);
    std::fflush(stderr);
    std::abort();
}

// The interface's slots: reached only through an object that is no more than an interface.
void QUALMIRA_THISCALL pureExecute(const sulcplugin*) {
    endProcess("pure virtual function call (SULCPluginInterface::execute)");
}
void QUALMIRA_THISCALL pureIsAvailable(const sulcplugin*) {
    endProcess("pure virtual function call (SULCPluginInterface::isAvailable)");
}
// The one slot of a type record's own table, its destructor: type records are static, never destroyed.
void QUALMIRA_THISCALL typeRecordDestroyed(const void*) { endProcess("a host destroyed a static type record"); }

const void* const typeRecordDispatch[1] = {reinterpret_cast<const void*>(&typeRecordDestroyed)};
TypeDescriptor interfaceType = {typeRecordDispatch, nullptr, ".?AVSULCPluginInterface@@"};
TypeDescriptor pluginType = {typeRecordDispatch, nullptr, ".?AVsulcplugin@@"};

extern const ClassHierarchy interfaceHierarchy;
extern const ClassHierarchy pluginHierarchy;
// No virtual bases (base-table offset -1); attribute 0x40: the record names its class's hierarchy.
const BaseClass interfaceAsBase = {&interfaceType, 0, 0, -1, 0, 0x40, &interfaceHierarchy};
const BaseClass pluginAsBase = {&pluginType, 1, 0, -1, 0, 0x40, &pluginHierarchy};
const BaseClass* const interfaceBases[] = {&interfaceAsBase};
const BaseClass* const pluginBases[] = {&pluginAsBase, &interfaceAsBase};
const ClassHierarchy interfaceHierarchy = {0, 0, 1, interfaceBases};
const ClassHierarchy pluginHierarchy = {0, 0, 2, pluginBases};

}  // namespace

extern "C" {

extern const DispatchTables qualmiraDispatchTables;

sulcplugin* QUALMIRA_THISCALL qualmiraInterfaceConstruct(sulcplugin* self) noexcept {
    self->dispatch = qualmiraDispatchTables.interfaceSlots;
    return self;
}

sulcplugin* QUALMIRA_THISCALL qualmiraInterfaceCopy(sulcplugin* self, const sulcplugin*) noexcept {
    self->dispatch = qualmiraDispatchTables.interfaceSlots;
    return self;
}

// Assignment copies members, never the dispatch pointer; there are no members.
sulcplugin* QUALMIRA_THISCALL qualmiraInterfaceAssign(sulcplugin* self, const sulcplugin*) noexcept {
    return self;
}

sulcplugin* QUALMIRA_THISCALL qualmiraPluginConstruct(sulcplugin* self) noexcept {
    self->dispatch = qualmiraDispatchTables.pluginSlots;
    return self;
}

void QUALMIRA_THISCALL qualmiraPluginDestruct(sulcplugin* self) noexcept {
    self->dispatch = qualmiraDispatchTables.pluginSlots;
}

bool QUALMIRA_THISCALL qualmiraPluginExecute(sulcplugin*) noexcept { return runOnce(); }

bool QUALMIRA_THISCALL qualmiraPluginIsAvailable(const sulcplugin*) noexcept { return true; }

}  // extern "C"

namespace {

// What a host's delete calls: bit 0 of the flags asks for the storage to be freed as well.
sulcplugin* QUALMIRA_THISCALL pluginDeletingDestruct(sulcplugin* self, unsigned flags) noexcept {
    qualmiraPluginDestruct(self);
    if ((flags & 1u) != 0) delete self;
    return self;
}

}  // namespace

extern "C" const DispatchTables qualmiraDispatchTables = {
    &qualmiraDispatchTables.interfaceLocator,
    {reinterpret_cast<const void*>(&pureExecute), reinterpret_cast<const void*>(&pureIsAvailable)},
    &qualmiraDispatchTables.pluginLocator,
    {reinterpret_cast<const void*>(&qualmiraPluginExecute), reinterpret_cast<const void*>(&qualmiraPluginIsAvailable),
     reinterpret_cast<const void*>(&pluginDeletingDestruct)},
    {0, 0, 0, &interfaceType, &interfaceHierarchy},
    {0, 0, 0, &pluginType, &pluginHierarchy},
};

// The exported interface table is its first slot, one word into the tables.
static_assert(offsetof(DispatchTables, interfaceSlots) == 4, "the alias below assumes one word");
asm(".globl _qualmiraInterfaceTable\n\t.set _qualmiraInterfaceTable, _qualmiraDispatchTables + 4");

sulcplugin* createPlugin() {
    sulcplugin* object = new (std::nothrow) sulcplugin;
    return object != nullptr ? qualmiraPluginConstruct(object) : nullptr;
}

#endif

extern "C" {

const char* getPluginName() { return pluginName; }
const char* getPluginDescription() { return pluginDescription; }
const char* getAuthor() { return kAuthorText; }
const char* getHelpFile() { return kHelpFileText; }
const char* getRegistrationOfGenericComponentLoader() { return kRegistrationText; }

}  // extern "C"
