// The stand-in host program: one session of loading the plug-in and running it.
#include "standin/program.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "standin/fp_probe.h"
#include "standin/host_entries.h"
#include "standin/host_model.h"
#include "standin/host_report.h"
#include "standin/json_text.h"
#include "standin/options.h"
#include "standin/plugin_library.h"
#include "standin/vtc_source.h"

namespace {

int usageError(const std::string& message) {
    std::fprintf(stderr, "Sulcora: %s\n%s", message.c_str(), hostUsage());
    return 2;
}

int hostError(const std::string& message) {
    std::fprintf(stderr, "Sulcora: %s\n", message.c_str());
    return 2;
}

std::string folderOf(const std::string& path) {
    std::size_t at = path.find_last_of("/\\");
    if (at == std::string::npos) return ".";
    return at == 0 ? path.substr(0, 1) : path.substr(0, at);
}

struct Metadata {
    const char* name;
    const char* description;
    const char* author;
    const char* helpFile;
    const char* registration;
};

bool readMetadata(const PluginLibrary& plugin, Metadata& m, std::string& error) {
    const char* names[] = {"getPluginName", "getPluginDescription", "getAuthor", "getHelpFile",
                           "getRegistrationOfGenericComponentLoader"};
    const char** fields[] = {&m.name, &m.description, &m.author, &m.helpFile, &m.registration};
    for (int i = 0; i < 5; ++i) {
        auto getter = reinterpret_cast<PluginTextGetter>(plugin.symbol(names[i]));
        if (getter == nullptr) {
            error = std::string("the plug-in exports no ") + names[i];
            return false;
        }
        *fields[i] = getter();
    }
    return true;
}

std::string metadataJson(const Metadata& m) {
    return "{\"name\":" + jsonTextOrNull(m.name) + ",\"description\":" + jsonTextOrNull(m.description) +
           ",\"author\":" + jsonTextOrNull(m.author) + ",\"helpFile\":" + jsonTextOrNull(m.helpFile) +
           ",\"registration\":" + jsonTextOrNull(m.registration) + "}\n";
}

// Calls execute in a hostile floating-point environment and notes what came back. Nothing
// else runs between setting the environment and the call, or between the return and the check.
bool executeHostile(void* object, RunRecord& record) {
    HostFpState host = readHostFpState();
    record.fpSet = hostileFpState();
    writeHostFpState(record.fpSet);
    bool executed = callExecute(object);
    record.fpAfter = readHostFpState();
    writeHostFpState(host);
    record.fpChecked = true;
    return executed;
}

// The values exactly as the plug-in will be handed them, for checking its results elsewhere.
bool saveVtcValues(const std::string& path, const VtcVolume& volume, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool ok = file != nullptr;
    if (ok) {
        for (std::int16_t value : volume.values) {
            unsigned char bytes[2] = {static_cast<unsigned char>(std::uint16_t(value) & 0xFF),
                                      static_cast<unsigned char>(std::uint16_t(value) >> 8)};
            ok = ok && std::fwrite(bytes, 1, 2, file) == 2;
        }
        ok = std::fclose(file) == 0 && ok;
    }
    if (!ok) error = "cannot write " + path;
    return ok;
}

}  // namespace

int runSulcora(int argc, char** argv) {
#if defined(_WIN32)
    // Line feeds only, as natively: the log on standard output reads the same on both.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    HostOptions options;
    std::string error;
    if (!parseHostOptions(argc, argv, options, error)) return usageError(error);
    if (options.help) {
        std::fputs(hostUsage(), stdout);
        return 0;
    }
    if (!options.pluginsDirGiven) options.scenario.pluginsPath = folderOf(options.pluginPath);
    options.scenario.outputFolder = options.outDir;

    PluginLibrary plugin;
    if (!plugin.open(options.pluginPath, error)) return hostError(error);
    Metadata metadata{};
    if (!readMetadata(plugin, metadata, error)) return hostError(error);
    if (options.metadata) {
        std::fputs(metadataJson(metadata).c_str(), stdout);
        return 0;
    }
    auto factory = reinterpret_cast<PluginFactory>(plugin.symbol("createPlugin"));
    if (factory == nullptr) return hostError("the plug-in exports no createPlugin");

    std::error_code made;
    std::filesystem::create_directories(std::filesystem::u8path(options.outDir), made);
    if (made) return hostError("cannot create the folder " + options.outDir + ": " + made.message());
    VtcVolume volume;
    SessionRecord session;
    session.phantom = !options.fromNifti;
    if (!loadHostVtc(options, volume, error, &session.phantomSpikes)) return hostError(error);
    if (!options.saveVtcPath.empty() && !saveVtcValues(options.saveVtcPath, volume, error)) return hostError(error);
    HostModel model;
    model.configure(std::move(volume), options.scenario);
    model.echoMessageBoxes(true);
    setCurrentHostModel(&model);

    session.objects = options.objects;
    std::vector<void*> objects;
    for (int i = 0; i < options.objects; ++i) {
        void* object = factory();
        if (object == nullptr) return hostError("createPlugin returned no object");
        for (void* other : objects) session.objectsDistinct = session.objectsDistinct && other != object;
        objects.push_back(object);
    }
    if (!options.localeName.empty()) {
        const char* in = std::setlocale(LC_ALL, options.localeName.c_str());
        if (in == nullptr) return hostError("the locale '" + options.localeName + "' is not available");
        session.locale = in;
    }
    session.decimalPoint = std::localeconv()->decimal_point;

    bool allExecuted = true;
    bool fpIntact = true;
    for (int run = 0; run < options.runs; ++run) {
        RunRecord record;
        record.object = run % options.objects;
        void* object = objects[std::size_t(record.object)];
        model.beginRun(run);
        record.available = callIsAvailable(object);
        record.executed = options.fpHostile ? executeHostile(object, record) : callExecute(object);
        if (record.fpChecked && (record.fpSet.mxcsr != record.fpAfter.mxcsr ||
                                 record.fpSet.x87Control != record.fpAfter.x87Control)) {
            std::fprintf(stderr,
                         "Sulcora: run %d: execute changed the host's floating-point environment "
                         "(MXCSR 0x%04X -> 0x%04X, x87 control 0x%04X -> 0x%04X)\n",
                         run, unsigned(record.fpSet.mxcsr), unsigned(record.fpAfter.mxcsr),
                         unsigned(record.fpSet.x87Control), unsigned(record.fpAfter.x87Control));
            fpIntact = false;
        }
        allExecuted = allExecuted && record.executed;
        session.runs.push_back(record);
    }
    if (!options.localeName.empty()) std::setlocale(LC_ALL, "C");
    if (options.destroyObjects)
        for (void* object : objects) callDeletingDestructor(object);
    setCurrentHostModel(nullptr);
    plugin.close();

    if (!writeHostReport(model, session, options.outDir, error)) return hostError(error);
    if (!options.quiet) {
        std::string log = logTabText(model);
        std::fwrite(log.data(), 1, log.size(), stdout);
    }
    if (!fpIntact) return 3;
    return allExecuted ? 0 : 1;
}
