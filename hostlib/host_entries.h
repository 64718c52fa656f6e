// The 118 host entry points as C functions over the current host model, and their table by name.
#pragma once

#include <cstddef>

#include "host/host_entry_names.h"
#include "hostlib/host_export.h"

class HostModel;

struct HostEntry {
    const char* name;
    void* address;
};

// The entry points act on this model; with none set they do nothing and return zero or null.
SULCORA_API void setCurrentHostModel(HostModel* model);
SULCORA_API HostModel* currentHostModel();

// Every entry point in resolution order.
SULCORA_API const HostEntry* hostEntries();
SULCORA_API std::size_t hostEntryCount();
// The entry point exported under `name`, or null.
SULCORA_API void* findHostEntry(const char* name);
