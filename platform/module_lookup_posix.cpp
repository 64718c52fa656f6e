// Host module lookup natively: the loaded object (main program included) whose file is "Sulcora".
#if !defined(_WIN32)
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstring>

#include "platform/module_lookup.h"

namespace {

// Host lookup runs in two steps: dl_iterate_phdr walks the loaded objects until visitObject finds
// a match and notes in a Search how to reopen it, then findHostModule turns that note into a
// dlopen handle. The handle becomes the lookup's context, which resolvePosix passes to dlsym and
// releaseHostModule closes. When nothing matches or dlopen fails, `out` is left untouched.
constexpr const char* kHostFileName = "Sulcora";

const char* baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

struct Search {
    bool found;
    bool isMainProgram;
    char path[4096];
};

// A nonzero return ends the walk, so the first match wins; 0 moves on to the next object.
int visitObject(struct dl_phdr_info* info, size_t, void* data) {
    Search* search = static_cast<Search*>(data);
    const char* name = info->dlpi_name;
    if (name == nullptr || name[0] == '\0') {
        // The main program reports no name; its file is /proc/self/exe.
        char self[4096];
        // readlink writes no terminator, so one byte is held back for it.
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return 0;
        self[n] = '\0';
        if (std::strcmp(baseName(self), kHostFileName) != 0) return 0;
        search->found = true;
        search->isMainProgram = true;
        return 1;
    }
    if (std::strcmp(baseName(name), kHostFileName) != 0) return 0;
    std::size_t length = std::strlen(name);
    // A path of 4096 characters or more is passed over, since a shortened one would name another
    // file.
    if (length >= sizeof search->path) return 0;
    std::memcpy(search->path, name, length + 1);
    search->found = true;
    search->isMainProgram = false;
    return 1;
}

void* resolvePosix(void* context, const char* name) { return dlsym(context, name); }

}  // namespace

bool findHostModule(ModuleLookup& out) {
    Search search{};
    dl_iterate_phdr(&visitObject, &search);
    if (!search.found) return false;
    // RTLD_NOLOAD never loads anything; the reference it takes is dropped in releaseHostModule.
    void* handle = search.isMainProgram ? dlopen(nullptr, RTLD_NOW) : dlopen(search.path, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    out.context = handle;
    out.resolve = &resolvePosix;
    return true;
}

void releaseHostModule(ModuleLookup& lookup) {
    // Clearing the context afterwards makes a second release do nothing.
    if (lookup.context != nullptr) dlclose(lookup.context);
    lookup.context = nullptr;
}
#endif
