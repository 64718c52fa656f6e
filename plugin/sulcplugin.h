// The plug-in classes whose dispatch table the host calls: slot 0 execute, slot 1 isAvailable, then
// the virtual destructor.
#pragma once

#include "plugin/export.h"

// MinGW's compiler lays classes out in its own ABI, but a 32-bit Windows host expects MSVC's: there
// the shell lays the two classes out by hand (sulcplugin.cpp) and C++ code sees an opaque object.
#if defined(_WIN32) && !defined(_MSC_VER)
#define QUALMIRA_CLASSES_LAID_BY_HAND 1
#else
#define QUALMIRA_CLASSES_LAID_BY_HAND 0
#endif

#if QUALMIRA_CLASSES_LAID_BY_HAND

class sulcplugin;

#else

class QUALMIRA_EXPORT SULCPluginInterface {
public:
    SULCPluginInterface();
    SULCPluginInterface(const SULCPluginInterface& other);
    SULCPluginInterface& operator=(const SULCPluginInterface& other);
    virtual bool execute() = 0;
    virtual bool isAvailable() const = 0;
};

class QUALMIRA_EXPORT sulcplugin : public SULCPluginInterface {
public:
    sulcplugin();
    bool execute() override;
    bool isAvailable() const override;
    virtual ~sulcplugin();
};

#endif

extern "C" {
QUALMIRA_EXPORT sulcplugin* createPlugin();
QUALMIRA_EXPORT const char* getPluginName();
QUALMIRA_EXPORT const char* getPluginDescription();
QUALMIRA_EXPORT const char* getAuthor();
QUALMIRA_EXPORT const char* getHelpFile();
QUALMIRA_EXPORT const char* getRegistrationOfGenericComponentLoader();
}
