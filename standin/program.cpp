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

#include "standin/count_csv.h"
#include "standin/fp_probe.h"
#include "standin/host_entries.h"
#include "standin/host_model.h"
#include "standin/host_report.h"
#include "standin/json_text.h"
#include "standin/load_progress.h"
#include "standin/options.h"
#include "standin/plugin_library.h"
#include "standin/session_products.h"
#include "standin/volume_drop.h"
#include "standin/vtc_source.h"

namespace {

// Runs one host session and turns its outcome into an exit code. runSulcora parses the options,
// opens the library, and then either answers a short query or loads a volume, installs a HostModel
// as the current one, and creates and runs the plug-in objects. Helpers that can fail return false
// and leave the reason in a shared error string, which hostError prints before giving code 2. The
// order matters: input is checked before output is written, the CSV file is stamped before the
// first run, and objects are destroyed before the library closes.
int usageError(const std::string& message) {
    std::fprintf(stderr, "Sulcora: %s\n%s", message.c_str(), hostUsage());
    return 2;
}

int hostError(const std::string& message) {
    std::fprintf(stderr, "Sulcora: %s\n", message.c_str());
    return 2;
}

// Accepts both separators on either platform. "dir/p.so" gives "dir", a bare "p.so" gives ".", and
// "/p.so" keeps its separator and gives "/", because an empty result would no longer name the
// root.
std::string folderOf(const std::string& path) {
    std::size_t at = path.find_last_of("/\\");
    if (at == std::string::npos) return ".";
    return at == 0 ? path.substr(0, 1) : path.substr(0, at);
}

// Holds the pointers just as the getters return them, so they are meant to be read while the
// library is still open. A getter may return null; metadataJson passes each one through
// jsonTextOrNull.
struct Metadata {
    const char* name;
    const char* description;
    const char* author;
    const char* helpFile;
    const char* registration;
};

// The two arrays run in parallel: the getter named at index i fills the field at index i, so a new
// text needs an entry at the same place in both and a larger loop bound. A missing export stops
// the reading with an error, while an exported getter that returns null is accepted.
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
    // The host's own state is saved first and restored after the call, so the rest of the session
    // computes in the environment it started with. fpAfter has to be read before that restore, or
    // it would show the host's state instead of what execute left behind.
    HostFpState host = readHostFpState();
    record.fpSet = hostileFpState();
    writeHostFpState(record.fpSet);
    bool executed = callExecute(object);
    record.fpAfter = readHostFpState();
    writeHostFpState(host);
    // Tells runSulcora that fpSet and fpAfter hold real readings; runs made through plain
    // callExecute skip the comparison.
    record.fpChecked = true;
    return executed;
}

// The values exactly as the plug-in will be handed them, for checking its results elsewhere.
bool saveVtcValues(const std::string& path, const VtcVolume& volume, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool ok = file != nullptr;
    if (ok) {
        for (std::int16_t value : volume.values) {
            // Low byte first whatever the machine's byte order. The cast to unsigned makes the
            // shift well defined for negative values: -2 becomes 0xFFFE and is written as FE FF.
            unsigned char bytes[2] = {static_cast<unsigned char>(std::uint16_t(value) & 0xFF),
                                      static_cast<unsigned char>(std::uint16_t(value) >> 8)};
            // After one failed write the remaining values are skipped, since ok is tested before
            // fwrite.
            ok = ok && std::fwrite(bytes, 1, 2, file) == 2;
        }
        // fclose stands on the left so that the file is closed even after a failed write. Its
        // result counts too, because buffered data may reach the disk only here.
        ok = std::fclose(file) == 0 && ok;
    }
    if (!ok) error = "cannot write " + path;
    return ok;
}

// Appends to bytes, so the caller passes an empty string. An empty file is a success with no
// bytes; a file that cannot be opened is an error.
bool readFileBytes(const std::string& path, std::string& bytes, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot read the settings file " + path;
        return false;
    }
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    // fread returns 0 both at the end of the file and on a read error; ferror tells the two apart.
    // It must be asked before the file is closed.
    bool ok = std::ferror(file) == 0;
    std::fclose(file);
    if (!ok) error = "cannot read the settings file " + path;
    return ok;
}

bool writeFileBytes(const std::string& path, const std::string& bytes, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // Empty content succeeds, as 0 bytes written equals the size of 0, and leaves an empty file.
    // Opening with "wb" discards what an existing file held.
    bool ok = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file != nullptr) ok = std::fclose(file) == 0 && ok;
    if (!ok) error = "cannot write " + path;
    return ok;
}

// "scans/a.nii" gives "a.nii", a name without a separator comes back whole, and a path ending in a
// separator gives an empty string.
std::string fileNameOf(const std::string& path) {
    std::size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// The folder is made here; a file in its place, or one that cannot be made, ends the session.
bool makeFolder(const std::string& folder, std::string& error) {
    std::filesystem::path path = std::filesystem::u8path(folder);
    std::error_code failed;
    // The error_code overloads report trouble through failed instead of throwing, so a bad path
    // ends in an ordinary error message.
    if (std::filesystem::exists(path, failed) && !std::filesystem::is_directory(path, failed)) {
        error = "cannot use the folder " + folder + ": it is a file";
        return false;
    }
    // Creates missing parents as well. The return value is no use as a test, because it is false
    // for a folder that already exists; only failed shows a real failure.
    std::filesystem::create_directories(path, failed);
    if (failed) {
        error = "cannot create the folder " + folder + ": " + failed.message();
        return false;
    }
    return true;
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
    // Settings of their own get a plug-in folder of their own, beside the session's outputs.
    std::string settings;
    // Read this early so that an unreadable settings file ends the session before the plug-in is
    // loaded or a folder made. The bytes are written out later, once the volume has loaded.
    if (!options.settingsPath.empty() && !readFileBytes(options.settingsPath, settings, error))
        return hostError(error);
    // A folder given on the command line wins. Otherwise the plug-in's own folder is used, unless
    // settings were supplied: those are written into this folder, and the one under outDir keeps
    // them from landing beside the plug-in library.
    if (!options.pluginsDirGiven)
        options.scenario.pluginsPath =
            options.settingsPath.empty() ? folderOf(options.pluginPath) : options.outDir + "/plugins";
    options.scenario.outputFolder = options.outDir;
    // Requests this build cannot fulfil are refused here, before the plug-in is loaded and run.
    if (!options.quicklookPath.empty() && !canDrawQuicklook())
        return hostError("this build of Sulcora draws no quick-look pictures (--quicklook)");
    if (options.temporalMaps && !canWriteMapFiles())
        return hostError("this build of Sulcora writes no map files (--mean-sd)");

    // Declared before the model and the object list, so on an early return it is the last of them
    // to be destroyed.
    PluginLibrary plugin;
    if (!plugin.open(options.pluginPath, error)) return hostError(error);
    Metadata metadata{};
    if (!readMetadata(plugin, metadata, error)) return hostError(error);
    // This query ends before the factory is looked up, so it also works for a library without
    // createPlugin.
    if (options.metadata) {
        std::fputs(metadataJson(metadata).c_str(), stdout);
        return 0;
    }
    auto factory = reinterpret_cast<PluginFactory>(plugin.symbol("createPlugin"));
    if (factory == nullptr) return hostError("the plug-in exports no createPlugin");
    // A negative pureSlot means that no slot call was asked for; slot 0 is a valid request.
    if ((options.members || options.pureSlot >= 0) && !canCallMembers())
        return hostError("this build of Sulcora calls no exported class members (--members, --call-pure)");
    if (options.members) {
        std::string report;
        bool called = callExportedMembers(plugin, factory, report, error);
        // The report is printed even when a call failed, so that the results gathered up to then
        // are not lost; the exit code still becomes 2.
        std::fputs(report.c_str(), stdout);
        return called ? 0 : hostError(error);
    }
    if (options.pureSlot >= 0) {
        callInterfaceSlot(plugin, options.pureSlot);
        // Reached only if the slot returned, which this mode counts as a failure.
        return hostError("slot " + std::to_string(options.pureSlot) + " of the interface object returned");
    }

    // The input is read and checked before anything is written: a file that cannot serve as a VTC
    // leaves no output behind.
    VtcVolume volume;
    SessionRecord session;
    session.phantom = !options.fromNifti;
    // Progress is shown for file input only, either on request or when progressTerminal says so;
    // the phantom loads without it.
    bool showProgress = options.fromNifti && (options.progress || progressTerminal());
    if (showProgress) beginLoadProgress(fileNameOf(options.niftiPath));
    bool loaded =
        loadHostVtc(options, volume, error, &session.phantomSpikes, showProgress ? showLoadProgress : nullptr);
    // Ends the progress display before the result is looked at, so an error message does not land
    // in the middle of it.
    if (showProgress) endLoadProgress();
    if (!loaded) return hostError(error);
    // Must come before the values are saved and the model is configured, so that the saved file
    // and the plug-in both see the shortened series.
    if (!dropLeadingVolumes(volume, options.dropVolumes, session.phantomSpikes, error)) return hostError(error);

    if (!makeFolder(options.outDir, error)) return hostError(error);
    if (!options.settingsPath.empty()) {
        if (!makeFolder(options.scenario.pluginsPath, error) ||
            !writeFileBytes(options.scenario.pluginsPath + "/Qualmira.ini", settings, error))
            return hostError(error);
    }
    // Has to precede model.configure, which is handed the volume by move; afterwards volume no
    // longer reliably holds the values.
    if (!options.saveVtcPath.empty() && !saveVtcValues(options.saveVtcPath, volume, error)) return hostError(error);
    HostModel model;
    model.configure(std::move(volume), options.scenario);
    model.echoMessageBoxes(true);
    setCurrentHostModel(&model);
    // Taken before the first execute. writeSessionProducts compares it with the stamp after the
    // runs to tell a new CSV file from an old one, so a later stamp would hide the plug-in's
    // write.
    FileStamp csvBefore = fileStampOf(countCsvPathOf(model.vtcHeader().fileName));

    session.objects = options.objects;
    std::vector<void*> objects;
    for (int i = 0; i < options.objects; ++i) {
        void* object = factory();
        if (object == nullptr) return hostError("createPlugin returned no object");
        // Compares the new object with each earlier one; a single repeated pointer makes
        // objectsDistinct false for good.
        for (void* other : objects) session.objectsDistinct = session.objectsDistinct && other != object;
        objects.push_back(object);
    }
    if (!options.localeName.empty()) {
        // Set after the objects are created and before the runs, so execute meets the chosen
        // locale. A null result means the system lacks it.
        const char* in = std::setlocale(LC_ALL, options.localeName.c_str());
        if (in == nullptr) return hostError("the locale '" + options.localeName + "' is not available");
        session.locale = in;
    }
    session.decimalPoint = std::localeconv()->decimal_point;

    bool allExecuted = true;
    bool fpIntact = true;
    for (int run = 0; run < options.runs; ++run) {
        RunRecord record;
        // Runs take the objects in turn: with 2 objects, runs 0, 1, 2 and 3 use objects 0, 1, 0
        // and 1. More runs than objects therefore executes the same object again.
        record.object = run % options.objects;
        void* object = objects[std::size_t(record.object)];
        model.beginRun(run);
        // Only recorded: execute is called whatever isAvailable answers.
        record.available = callIsAvailable(object);
        record.executed = options.fpHostile ? executeHostile(object, record) : callExecute(object);
        // fpSet is the state written just before execute, so a difference in either register was
        // brought back by the call. It is reported and remembered, and the remaining runs still
        // take place.
        if (record.fpChecked && (record.fpSet.mxcsr != record.fpAfter.mxcsr ||
                                 record.fpSet.x87Control != record.fpAfter.x87Control)) {
            std::fprintf(stderr,
                         "Sulcora: run %d: execute changed the host's floating-point environment "
                         "(MXCSR 0x%04X -> 0x%04X, x87 control 0x%04X -> 0x%04X)\n",
                         run, unsigned(record.fpSet.mxcsr), unsigned(record.fpAfter.mxcsr),
                         unsigned(record.fpSet.x87Control), unsigned(record.fpAfter.x87Control));
            fpIntact = false;
        }
        // One failed run is enough to make this false, but later runs go on and are recorded as
        // well.
        allExecuted = allExecuted && record.executed;
        session.runs.push_back(record);
    }
    // Back to the "C" locale, so number formatting that depends on the locale is not affected in
    // the reports below.
    if (!options.localeName.empty()) std::setlocale(LC_ALL, "C");
    bool destroyedSafely = true;
    if (options.destroyObjects)
        for (void* object : objects) {
            // Runs while the library is still open, since the destructor's code lives in it. A
            // failure is printed and the other objects still get their turn.
            if (destroyObject(object, error)) {
                ++session.objectsDestroyed;
            } else {
                std::fprintf(stderr, "Sulcora: %s\n", error.c_str());
                destroyedSafely = false;
            }
        }
    // Withdrawn before the library is closed; the local model itself lives on, as the products,
    // the report and the log are made from it.
    setCurrentHostModel(nullptr);
    plugin.close();

    // Fills in the session's summary, counts note and picture record, so it must run before
    // writeHostReport, which is given that session.
    if (!writeSessionProducts(options, model, csvBefore, allExecuted, session, error)) return hostError(error);
    if (!writeHostReport(model, session, options.outDir, error)) return hostError(error);
    if (!options.quiet) {
        std::string log = logTabText(model);
        std::fwrite(log.data(), 1, log.size(), stdout);
        std::fflush(stdout);
    }
    // The picture was drawn without its count plot; the reason goes to the error stream even in
    // quiet mode.
    if (session.quicklook.written && !session.quicklook.counts)
        std::fprintf(stderr, "Sulcora: %s: %s\n", fileNameOf(options.quicklookPath).c_str(),
                     session.countsNote.c_str());
    // The order sets the precedence: a changed floating-point state (3) hides a failed destruction
    // (4), and both hide an execute that returned false (1).
    if (!fpIntact) return 3;
    if (!destroyedSafely) return 4;
    return allExecuted ? 0 : 1;
}
