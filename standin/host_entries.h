// The 118 host entry points as C functions over the current host model, and their table by name.
#pragma once

#include <cstddef>

#include "host/host_entry_names.h"

class HostModel;

struct HostEntry {
    const char* name;
    void* address;
};

// The entry points act on this model; with none set they do nothing and return zero or null.
void setCurrentHostModel(HostModel* model);
HostModel* currentHostModel();

// Every entry point in resolution order.
const HostEntry* hostEntries();
std::size_t hostEntryCount();
// The entry point exported under `name`, or null.
void* findHostEntry(const char* name);
