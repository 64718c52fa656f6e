// The plug-in classes whose dispatch table the host calls: slot 0 execute, slot 1 isAvailable.
#pragma once

#include "plugin/export.h"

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
