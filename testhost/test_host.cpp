// The test host program: one session of loading the plug-in and running it in a scenario the tests set.
#include "testhost/test_host.h"
#include "testhost/plain_vtc.h"
#include "nifti/vtc_loader.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "hostlib/execute_timing.h"
#include "hostlib/fp_probe.h"
#include "hostlib/host_entries.h"
#include "hostlib/host_model.h"
#include "hostlib/host_report.h"
#include "common/json_text.h"
#include "hostlib/phantom.h"
#include "hostlib/plugin_library.h"
#include "common/whole_file.h"

namespace {

// Held in 64 bits, the type in which CommandLine hands integers back, so a value admitted between
// these two passes the later casts to int32 unchanged.
constexpr std::int64_t kInt32Min = INT32_MIN;
constexpr std::int64_t kInt32Max = INT32_MAX;

// The option names are the keys that the rest of the file looks up with given, text, integer,
// integers and real, so a name changed here has to change there too. The phantom's default size
// and seed are printed from their constants; defaults such as 1 for runs and objects are repeated
// by hand where the option is read.
Usage testHostUsage() {
    Usage u;
    u.program = "Sulcora";
    u.synopsis = "--plugin PATH [options]";
    u.description =
        "The stand-in host for the tests: loads the plug-in, reads its metadata, gets objects from createPlugin\n"
        "and calls isAvailable and execute on them, in the host the options describe. It leaves transcript.jsonl,\n"
        "log.txt, maps.json (with maps/), results.json and the VTC's CSV file name in --out.";
    // Later code leans on the counts and ranges set here: gridOf indexes seven values, scenarioOf
    // three for the version, and runAll divides by the number of objects, which therefore starts
    // at 1.
    u.options = {
        textOption("plugin", "PATH", "the plug-in library to load"),
        textOption("out", "DIR", "folder for the VTC name, transcript.jsonl, log.txt, maps.json, results.json "
                                 "and maps/ (default qualmira-out)"),
        textOption("plugins-dir", "PATH", "the plug-in folder the host reports (default: the plug-in's folder)"),
        integersOption("version", "X.Y.Z", '.', 3, kInt32Min, kInt32Max,
                       "the host version it reports (default 2.0.0; negatives allowed)"),
        integersOption("phantom", "NXxNYxNZxNT", 'x', 4, 0, kInt32Max,
                       "synthetic VTC (default " + phantomSizeText(kDefaultPhantomSize) + ")"),
        integerOption("seed", "N", 0, kInt32Max,
                      "the phantom's seed (default " + std::to_string(kDefaultPhantomSeed) + ")"),
        textOption("nifti", "FILE", "VTC from a 4-D NIfTI file (.nii, .nii.gz, .hdr/.img; native build only)"),
        flagOption("round", "round real values to the nearest whole number (halves to even)"),
        flagOption("no-scaling", "keep a NIfTI file's stored values instead of its physical ones (scl_slope, scl_inter)"),
        textOption("plain", "FILE", "VTC from a file in the tests' plain form (testhost/plain_vtc.h)"),
        textOption("save-vtc", "FILE", "write the VTC's values to FILE: int16 little-endian, each voxel's series "
                                       "in turn, x fastest (as the host holds them)"),
        flagOption("no-vmr", "no VMR is current"),
        flagOption("no-vtc", "no VTC is linked to the VMR"),
        flagOption("vtc-not-loaded", "the VTC's data are not in working memory (a value pointer is still given)"),
        integersOption("vtc-grid", "XS,XE,YS,YE,ZS,ZE,RES", ',', 7, kInt32Min, kInt32Max,
                       "VTC header grid (default 0..N*3 in steps of 3)"),
        integersOption("map-grid", "XS,XE,YS,YE,ZS,ZE,RES", ',', 7, kInt32Min, kInt32Max,
                       "map grid (default: the VTC's)"),
        textOption("vtc-file-name", "TEXT", "the VTC's file name in its header"),
        integerOption("present-maps", "N", 0, 4096, "maps in the collection before the first run"),
        integerOption("fail-create", "N", 1, kInt32Max, "the N-th map creation (from 1) is refused"),
        integerOption("no-values-for", "INDEX", 0, kInt32Max, "no value array for the map at INDEX"),
        flagOption("unfilled-record", "... and its record left unfilled"),
        realOption("map-fill", "VALUE", "initial value of every map voxel (default 0; nan allowed)"),
        integerOption("runs", "N", 1, kInt32Max, "execute calls in this process (default 1)"),
        integerOption("objects", "N", 1, 4096, "plug-in objects, used in turn by the runs (default 1)"),
        flagOption("metadata", "print the plug-in's metadata as JSON and exit"),
        flagOption("fp-hostile", "unmask all FP exceptions and set FTZ/DAZ around execute; exit 3 when execute "
                                 "does not give that environment back exactly"),
        textOption("locale", "NAME", "setlocale(LC_ALL, NAME) before execute"),
        flagOption("keep-objects", "do not destroy the plug-in objects at the end"),
        flagOption("members", "call the exported constructors, copy operations and destructor on the host's own "
                              "storage, destroy a fresh object, print what each call did as JSON and exit "
                              "(32-bit Windows build only)"),
        integerOption("call-pure", "SLOT", 0, 1, "call slot SLOT (0 execute, 1 isAvailable) of an object built by "
                                                 "the exported interface constructor: the plug-in ends the process "
                                                 "(32-bit Windows only)"),
        flagOption("time-execute", "time each execute call and the process's peak memory around it (results.json), "
                                   "and every host call within it (transcript.jsonl)"),
        flagOption("quiet", "do not print the log on standard output"),
    };
    u.epilog = "exit status: 0 every execute returned true, 1 one returned false, 2 usage or host error,\n"
               "3 the floating-point environment came back changed, 4 destroying an object broke the\n"
               "platform's convention (stack pointer, returned pointer, block left allocated)";
    return u;
}

// Returns the status as well as printing, so that a caller can report and leave in one return
// statement.
int hostError(const std::string& message) {
    std::fprintf(stderr, "Sulcora: %s\n", message.c_str());
    return 2;
}

// Cuts at the last slash of either kind: "dir/p.dll" gives "dir" and a bare "p.dll" gives ".". For
// "/p.dll" the slash itself is kept, because an empty string would no longer name the root.
std::string folderOf(const std::string& path) {
    std::size_t at = path.find_last_of("/\\");
    if (at == std::string::npos) return ".";
    return at == 0 ? path.substr(0, 1) : path.substr(0, at);
}

// Needs seven values in the order XS, XE, YS, YE, ZS, ZE, RES. HostGrid is filled by position, so
// the order of its members matters here.
HostGrid gridOf(const std::vector<std::int64_t>& v) {
    return HostGrid{std::int32_t(v[0]), std::int32_t(v[1]), std::int32_t(v[2]), std::int32_t(v[3]),
                    std::int32_t(v[4]), std::int32_t(v[5]), std::int32_t(v[6])};
}

// The version and the two grids are written only when their options are given and otherwise keep
// what HostScenario starts with; the other fields set here are assigned every time, with the
// fallback named beside them.
HostScenario scenarioOf(const CommandLine& line, const std::string& pluginPath, const std::string& out) {
    HostScenario s;
    if (line.given("version"))
        for (int i = 0; i < 3; ++i) s.version[i] = std::int32_t(line.integers("version")[std::size_t(i)]);
    s.vmrPresent = !line.given("no-vmr");
    s.vtcPresent = !line.given("no-vtc");
    s.vtcLoaded = !line.given("vtc-not-loaded");
    // Whether a grid was given is kept in a flag of its own: the option admits the whole int32
    // range, so no grid value is left over to mean "none".
    s.customVtcGrid = line.given("vtc-grid");
    if (s.customVtcGrid) s.vtcGrid = gridOf(line.integers("vtc-grid"));
    s.customMapGrid = line.given("map-grid");
    if (s.customMapGrid) s.mapGrid = gridOf(line.integers("map-grid"));
    s.pluginsPath = line.text("plugins-dir", folderOf(pluginPath));
    s.vtcFileName = line.text("vtc-file-name");
    s.outputFolder = out;
    s.presentMaps = int(line.integer("present-maps", 0));
    // The fallback lies just outside the option's range, which starts at 1, so it cannot be taken
    // for a real map number. The -1 for no-values-for does the same for a range that starts at 0.
    s.failCreateAt = int(line.integer("fail-create", 0));
    s.noValuesForIndex = int(line.integer("no-values-for", -1));
    s.leaveRecordUnfilled = line.given("unfilled-record");
    s.mapFill = line.real("map-fill", 0.0f);
    return s;
}

// Keeps the pointers the getters returned, without copying the texts, so the fields are to be read
// while the plug-in library is still open.
struct Metadata {
    const char* name;
    const char* description;
    const char* author;
    const char* helpFile;
    const char* registration;
};

// A missing export is an error, but a getter that returns null is not: the null is stored and left
// to metadataJson.
bool readMetadata(const PluginLibrary& plugin, Metadata& m, std::string& error) {
    const char* names[] = {"getPluginName", "getPluginDescription", "getAuthor", "getHelpFile",
                           "getRegistrationOfGenericComponentLoader"};
    // Runs parallel to names: the text from names[i] is stored through fields[i]. A new getter
    // needs an entry at the same place in both arrays, and the loop's count raised.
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

// Ends in a line feed of its own because the caller prints it with fputs, which adds none.
std::string metadataJson(const Metadata& m) {
    return "{\"name\":" + jsonTextOrNull(m.name) + ",\"description\":" + jsonTextOrNull(m.description) +
           ",\"author\":" + jsonTextOrNull(m.author) + ",\"helpFile\":" + jsonTextOrNull(m.helpFile) +
           ",\"registration\":" + jsonTextOrNull(m.registration) + "}\n";
}

// The session's VTC: the phantom, a NIfTI file, or a file in the tests' plain form.
bool loadVtc(const CommandLine& line, VtcVolume& volume, SessionRecord& session, std::string& error) {
    // The order decides when several sources are given: the plain file wins over the NIfTI file,
    // and both over the phantom. The round and no-scaling options reach the NIfTI loader alone.
    if (line.given("plain")) return loadPlainVtc(line.text("plain"), volume, error);
    if (line.given("nifti")) {
        VtcLoadOptions how;
        how.round = line.given("round");
        how.scaling = !line.given("no-scaling");
        return loadNiftiVtc(line.text("nifti"), volume, error, nullptr, how);
    }
    std::vector<std::int64_t> n = line.integers("phantom");
    PhantomSize size = kDefaultPhantomSize;
    // Without the option the list is empty and the default size stands.
    if (!n.empty()) size = PhantomSize{std::int32_t(n[0]), std::int32_t(n[1]), std::int32_t(n[2]), std::int32_t(n[3])};
    // The option accepts 0 on an axis, so the size is judged here as a whole, before makePhantom
    // is asked to build it.
    if (!checkPhantomSize(size, "--phantom " + phantomSizeText(size), error)) return false;
    session.phantom = true;
    std::uint32_t seed = std::uint32_t(line.integer("seed", kDefaultPhantomSeed));
    // The size has passed its check by now, so a false return is reported as a lack of memory.
    if (makePhantom(size.nx, size.ny, size.nz, size.nt, seed, volume, session.phantomSpikes)) return true;
    error = "not enough memory for the phantom " + phantomSizeText(size);
    return false;
}

// Calls execute in a hostile floating-point environment and notes what came back. Nothing
// else runs between setting the environment and the call, or between the return and the check.
bool executeHostile(void* object, RunRecord& record) {
    // Saved first so that the host can go on in its own environment once the call is over.
    HostFpState host = readHostFpState();
    record.fpSet = hostileFpState();
    writeHostFpState(record.fpSet);
    bool executed = callExecute(object);
    // Must come before the host's state is written back, which would wipe out what execute left
    // behind.
    record.fpAfter = readHostFpState();
    writeHostFpState(host);
    // Marks fpSet and fpAfter as filled in; fpChanged ignores both in a run that did not come
    // through here.
    record.fpChecked = true;
    return executed;
}

// The values exactly as the plug-in will be handed them, for checking its results elsewhere.
bool saveVtcValues(const std::string& path, const VtcVolume& volume, std::string& error) {
    std::string bytes;
    bytes.reserve(volume.values.size() * 2);
    for (std::int16_t value : volume.values) {
        // Low byte first, whatever the byte order of the machine. The cast to unsigned keeps the
        // sign out of the shift: -2 becomes 0xFFFE and is written as FE FF.
        bytes += static_cast<char>(std::uint16_t(value) & 0xFF);
        bytes += static_cast<char>(std::uint16_t(value) >> 8);
    }
    return writeWholeFile(path, bytes, error);
}

// The error code decides, not the return value of create_directories, which is also false when the
// folder already exists. Missing parent folders are made too, and the name is read as UTF-8.
bool makeFolder(const std::string& folder, std::string& error) {
    std::error_code failed;
    std::filesystem::create_directories(std::filesystem::u8path(folder), failed);
    if (failed) error = "cannot create the folder " + folder + ": " + failed.message();
    return !failed;
}

bool fpChanged(const RunRecord& r) {
    return r.fpChecked && (r.fpSet.mxcsr != r.fpAfter.mxcsr || r.fpSet.x87Control != r.fpAfter.x87Control);
}

// The modes that call the plug-in without a session: its metadata, its exported class members, a
// pure slot. The exit status, or -1 when none of them is asked for.
int runWithoutSession(const CommandLine& line, const PluginLibrary& plugin, const Metadata& metadata,
                      PluginFactory factory) {
    std::string error;
    // Comes ahead of the build check and never touches the factory, so metadata can be printed by
    // every build and for a plug-in without createPlugin.
    if (line.given("metadata")) {
        std::fputs(metadataJson(metadata).c_str(), stdout);
        return 0;
    }
    if ((line.given("members") || line.given("call-pure")) && !canCallMembers())
        return hostError("this build of Sulcora calls no exported class members (--members, --call-pure)");
    if (line.given("members")) {
        std::string report;
        bool called = callExportedMembers(plugin, factory, report, error);
        // Printed before the outcome is looked at, so whatever the report holds is shown for a
        // failed call too.
        std::fputs(report.c_str(), stdout);
        return called ? 0 : hostError(error);
    }
    if (line.given("call-pure")) {
        const int slot = int(line.integer("call-pure", 0));
        callInterfaceSlot(plugin, slot);
        // Getting here is the failure: the slot is expected to end the process, so a call that
        // comes back is reported with status 2.
        return hostError("slot " + std::to_string(slot) + " of the interface object returned");
    }
    // Exit statuses are 0 or above, so the caller can tell "no such mode" by the sign.
    return -1;
}

bool createObjects(PluginFactory factory, SessionRecord& session, std::vector<void*>& objects, std::string& error) {
    for (int i = 0; i < session.objects; ++i) {
        void* object = factory();
        if (object == nullptr) {
            error = "createPlugin returned no object";
            return false;
        }
        // Compares the new pointer with each earlier one; a single match clears the flag and the
        // && keeps it cleared. A repeated pointer is recorded and does not stop the session. At
        // the limit of 4096 objects this makes 8386560 comparisons.
        for (void* other : objects) session.objectsDistinct = session.objectsDistinct && other != object;
        objects.push_back(object);
    }
    return true;
}

// Both start true and are only ever cleared, so one bad run among many is enough to decide the
// exit status.
struct RunsOutcome {
    bool allExecuted = true;
    bool fpIntact = true;
};

// The runs, each on the next object in turn.
RunsOutcome runAll(const CommandLine& line, HostModel& model, const std::vector<void*>& objects,
                   SessionRecord& session) {
    RunsOutcome outcome;
    const int runs = int(line.integer("runs", 1));
    for (int run = 0; run < runs; ++run) {
        RunRecord record;
        // With 2 objects, 5 runs use objects 0, 1, 0, 1, 0.
        record.object = run % session.objects;
        void* object = objects[std::size_t(record.object)];
        model.beginRun(run);
        // The answer is only recorded: execute is called even when the plug-in says it is not
        // available.
        record.available = callIsAvailable(object);
        HostClock::time_point start{};
        if (line.given("time-execute")) {
            record.timed = true;
            // The one start time goes to the model and to endExecuteMeasure, so the times of
            // single host calls and that of the whole run count from the same moment.
            start = beginExecuteMeasure(record.measure);
            model.timeCallsFrom(start);
        }
        // When both options are given, the timed span also takes in executeHostile's reading and
        // setting of the floating-point state.
        record.executed = line.given("fp-hostile") ? executeHostile(object, record) : callExecute(object);
        if (record.timed) endExecuteMeasure(record.measure, start);
        // Looked at after the measurement has ended, so the message costs the run no time. The
        // remaining runs still go ahead.
        if (fpChanged(record)) {
            std::fprintf(stderr,
                         "Sulcora: run %d: execute changed the host's floating-point environment "
                         "(MXCSR 0x%04X -> 0x%04X, x87 control 0x%04X -> 0x%04X)\n",
                         run, unsigned(record.fpSet.mxcsr), unsigned(record.fpAfter.mxcsr),
                         unsigned(record.fpSet.x87Control), unsigned(record.fpAfter.x87Control));
            outcome.fpIntact = false;
        }
        outcome.allExecuted = outcome.allExecuted && record.executed;
        session.runs.push_back(record);
    }
    return outcome;
}

// False when an object's destruction broke the platform's convention (each said on standard error).
bool destroyObjects(const std::vector<void*>& objects, SessionRecord& session) {
    // A failure does not end the loop: the other objects are still destroyed, and objectsDestroyed
    // counts only those that went well.
    bool safely = true;
    for (void* object : objects) {
        std::string error;
        if (destroyObject(object, error)) {
            ++session.objectsDestroyed;
        } else {
            std::fprintf(stderr, "Sulcora: %s\n", error.c_str());
            safely = false;
        }
    }
    return safely;
}

}  // namespace

int runTestHost(int argc, char** argv) {
#if defined(_WIN32)
    // Line feeds only, as natively: the log on standard output reads the same on both.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const Usage usage = testHostUsage();
    CommandLine line;
    // A negative result means carry on; 0 or above means the command line has been dealt with and
    // is already the exit status.
    const int answered = parseOrAnswer(usage, argc, argv, 1, line);
    if (answered >= 0) return answered;
    std::string error;
    if (!line.given("plugin")) return hostError("no plug-in given (--plugin PATH) (Sulcora --help lists the options)");
    const std::string pluginPath = line.text("plugin");
    const std::string out = line.text("out", "qualmira-out");

    PluginLibrary plugin;
    Metadata metadata{};
    // The order matters: readMetadata looks up symbols, so it runs only once the library is open.
    if (!plugin.open(pluginPath, error) || !readMetadata(plugin, metadata, error)) return hostError(error);
    auto factory = reinterpret_cast<PluginFactory>(plugin.symbol("createPlugin"));
    // A missing factory is let pass for the metadata mode alone, which returns before anything
    // would call it.
    if (factory == nullptr && !line.given("metadata")) return hostError("the plug-in exports no createPlugin");
    const int alone = runWithoutSession(line, plugin, metadata, factory);
    if (alone >= 0) return alone;

    // The input is read before anything is written: a file that cannot serve leaves no output.
    VtcVolume volume;
    SessionRecord session;
    if (!loadVtc(line, volume, session, error) || !makeFolder(out, error)) return hostError(error);
    // Has to happen before configure, since the volume is moved into the model there and its
    // values can no longer be counted on here.
    if (line.given("save-vtc") && !saveVtcValues(line.text("save-vtc"), volume, error)) return hostError(error);
    HostModel model;
    if (!model.configure(std::move(volume), scenarioOf(line, pluginPath, out)))
        return hostError("not enough memory for the host's VTC and maps");
    model.echoMessageBoxes(true);
    // Made current before the first object is created, and withdrawn after the objects are
    // destroyed, so plug-in code called in between finds this model.
    setCurrentHostModel(&model);
    session.objects = int(line.integer("objects", 1));
    std::vector<void*> objects;
    if (!createObjects(factory, session, objects, error)) return hostError(error);
    const std::string localeName = line.text("locale");
    if (!localeName.empty()) {
        // setlocale returns the name that took effect, which can be spelled differently from the
        // one asked for, or null when there is no such locale.
        const char* in = std::setlocale(LC_ALL, localeName.c_str());
        if (in == nullptr) return hostError("the locale '" + localeName + "' is not available");
        session.locale = in;
    }
    // Read after the locale is set, so it is the separator in force when the runs begin. Without
    // the option that is the point of the "C" locale, in which a C++ program starts.
    session.decimalPoint = std::localeconv()->decimal_point;
    const RunsOutcome runs = runAll(line, model, objects, session);
    // Put back before the records are written, so a decimal comma from the chosen locale cannot
    // get into them.
    if (!localeName.empty()) std::setlocale(LC_ALL, "C");
    // With keep-objects the right side is not evaluated: nothing is destroyed or counted, and
    // status 4 cannot arise.
    const bool destroyedSafely = line.given("keep-objects") || destroyObjects(objects, session);
    setCurrentHostModel(nullptr);
    // Only after the objects are gone, because the code that destroys them lies in the library.
    // The pointers in metadata must not be read from here on.
    plugin.close();

    // The record of calls is incomplete in this case, so no result files are written from it.
    if (model.faulted()) return hostError("the host ran out of memory while recording the plug-in's calls");
    FileSink sink;
    sink.folder = out;
    if (!writeHostRecords(model, sink, error) ||
        !writeWholeFile(out + "/results.json", sessionResultsText(model, session, ""), error))
        return hostError(error);
    if (!line.given("quiet")) {
        std::string log = logTabText(model);
        // Written by length, so a zero byte in the log does not cut it short.
        std::fwrite(log.data(), 1, log.size(), stdout);
        std::fflush(stdout);
    }
    // The checks run from the gravest to the mildest: a session with a changed environment and a
    // false execute ends with 3, not 1.
    if (!runs.fpIntact) return 3;
    if (!destroyedSafely) return 4;
    return runs.allExecuted ? 0 : 1;
}
