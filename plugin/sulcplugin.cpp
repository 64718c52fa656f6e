// The exported shell: converts, calls into the core and lets nothing escape to the host.
#include "plugin/sulcplugin.h"

#include <new>

#include "plugin/metadata_texts.h"
#include "run/run_sequence.h"

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// The interface has no members: its special members only install the dispatch pointer.
SULCPluginInterface::SULCPluginInterface() = default;
SULCPluginInterface::SULCPluginInterface(const SULCPluginInterface&) = default;
SULCPluginInterface& SULCPluginInterface::operator=(const SULCPluginInterface&) = default;

sulcplugin::sulcplugin() = default;
sulcplugin::~sulcplugin() = default;

// The core throws nothing; noexcept turns a stray exception into termination, never into an
// unwinding through the host's frames.
bool sulcplugin::execute() {
    return [&]() noexcept { return executeRun(); }();
}

bool sulcplugin::isAvailable() const { return true; }

extern "C" {

QUALMIRA_EXPORT sulcplugin* createPlugin() { return new (std::nothrow) sulcplugin(); }
QUALMIRA_EXPORT const char* getPluginName() { return pluginName; }
QUALMIRA_EXPORT const char* getPluginDescription() { return pluginDescription; }
QUALMIRA_EXPORT const char* getAuthor() { return kAuthorText; }
QUALMIRA_EXPORT const char* getHelpFile() { return kHelpFileText; }
QUALMIRA_EXPORT const char* getRegistrationOfGenericComponentLoader() { return kRegistrationText; }

}  // extern "C"
