// The stand-in host's command line.
#include "standin/options.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Turns the argument list into HostOptions in one pass from left to right. The helpers accept a
// text only when the whole of it parses, and the first bad option ends the pass with false and a
// message in `error`. A repeated option overwrites its earlier value, and the options that choose
// the VTC's source replace one another. What was stored before a failure stays in the options, so
// they are fit for use only after true. Whether the required paths are there is checked after the
// pass, which --help cuts short.
bool parseInt(const std::string& text, std::int32_t& out) {
    const char* first = text.data();
    const char* last = first + text.size();
    auto result = std::from_chars(first, last, out);
    // Text left over makes it fail: "12x" stops at the x, short of `last`. So do 2147483648, which
    // is out of range, and a leading plus sign or space, which from_chars does not take.
    return result.ec == std::errc() && result.ptr == last && !text.empty();
}

bool parseFloat(const std::string& text, float& out) {
    // Both spellings give the same quiet NaN, without going through from_chars.
    if (text == "nan" || text == "NaN") {
        out = std::numeric_limits<float>::quiet_NaN();
        return true;
    }
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars reads a point as the decimal sign whatever the locale, so "0.5" means the same
    // everywhere.
    auto result = std::from_chars(first, last, out);
    return result.ec == std::errc() && result.ptr == last && !text.empty();
}

// Keeps empty parts, so there is one part more than there are separators: "1,,2" gives "1", "" and
// "2", and an empty text gives one empty part. This lets parseInts refuse a doubled or trailing
// separator.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// Needs exactly `count` numbers. They are stored as they are read, so a failure can leave the
// first ones changed: "2.1.x" sets two elements and then returns false.
bool parseInts(const std::string& text, char separator, std::int32_t* out, std::size_t count) {
    std::vector<std::string> parts = split(text, separator);
    if (parts.size() != count) return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!parseInt(parts[i], out[i])) return false;
    return true;
}

// Parses into a local array first, so `grid` changes only when all seven numbers are good. Only
// the form is checked here, not whether an end lies below its start or the step is usable;
// gridDimensions answers that with zeros.
bool parseGrid(const std::string& text, HostGrid& grid) {
    std::int32_t v[7];
    if (!parseInts(text, ',', v, 7)) return false;
    grid = HostGrid{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
    return true;
}

}  // namespace

// The parser does not read this text, so an option's name or range has to be changed both here and
// in parseHostOptions. The literals join into one static string, which the caller must not free.
const char* hostUsage() {
    return "usage: Sulcora --plugin PATH [options]\n"
           "  --plugin PATH            the plug-in library to load\n"
           "  --out DIR                folder for the VTC name, transcript.jsonl, log.txt, maps.json,\n"
           "                           results.json and maps/ (default qualmira-out)\n"
           "  --plugins-dir PATH       the plug-in folder the host reports (default: the plug-in's folder)\n"
           "  --version X.Y.Z          the host version it reports (default 2.0.0; negatives allowed)\n"
           "  --phantom NXxNYxNZxNT    synthetic VTC (default 8x8x4x20)   --seed N (default 1)\n"
           "  --nifti FILE             VTC from a 4-D NIfTI file (.nii, .nii.gz, .hdr/.img; native build only)\n"
           "  --round                  round real values to the nearest whole number (halves to even)\n"
           "  --plain FILE             VTC from a file in the tests' plain form (standin/data/plain_vtc.h)\n"
           "  --save-vtc FILE          write the VTC's values to FILE: int16 little-endian, each voxel's\n"
           "                           series in turn, x fastest (as the host holds them)\n"
           "  --drop-volumes N         drop every voxel's first N volumes (non-steady-state) before the run\n"
           "  --settings FILE          copy FILE into the plug-in folder as Qualmira.ini before the run; the\n"
           "                           plug-in folder is then <out>/plugins unless --plugins-dir is given\n"
           "  --mean-sd                also write temporal_mean.nii.gz and temporal_sd.nii.gz (float32)\n"
           "  --quicklook FILE         draw the maps over the temporal mean and the CSV's counts as a PNG\n"
           "                           (native build only)\n"
           "  --no-vmr | --no-vtc | --vtc-not-loaded\n"
           "  --vtc-grid XS,XE,YS,YE,ZS,ZE,RES   VTC header grid (default 0..N*3 in steps of 3)\n"
           "  --map-grid XS,XE,YS,YE,ZS,ZE,RES   map grid (default: the VTC's)\n"
           "  --vtc-file-name TEXT     the VTC's file name in its header\n"
           "  --present-maps N         maps in the collection before the first run\n"
           "  --fail-create N          the N-th map creation (from 1) is refused\n"
           "  --no-values-for INDEX    no value array for the map at INDEX\n"
           "  --unfilled-record        ... and its record left unfilled\n"
           "  --map-fill VALUE         initial value of every map voxel (default 0; nan allowed)\n"
           "  --runs N                 execute calls in this process (default 1)\n"
           "  --objects N              plug-in objects, used in turn by the runs (default 1)\n"
           "  --metadata               print the plug-in's metadata as JSON and exit\n"
           "  --fp-hostile             unmask all FP exceptions and set FTZ/DAZ around execute; exit 3\n"
           "                           when execute does not give that environment back exactly\n"
           "  --locale NAME            setlocale(LC_ALL, NAME) before execute\n"
           "  --keep-objects           do not destroy the plug-in objects at the end\n"
           "  --members                call the exported constructors, copy operations and destructor on\n"
           "                           the host's own storage, destroy a fresh object, print what each\n"
           "                           call did as JSON and exit (32-bit Windows build only)\n"
           "  --call-pure SLOT         call slot SLOT of an object built by the exported interface\n"
           "                           constructor: the plug-in ends the process (32-bit Windows only)\n"
           "  --quiet                  do not print the log on standard output\n"
           "  --progress               show the loading of a NIfTI file on standard error even when it is\n"
           "                           not a terminal (it always is shown on a terminal)\n"
           "exit: 0 every execute returned true, 1 one returned false, 2 usage or host error,\n"
           "      3 the floating-point environment came back changed, 4 destroying an object broke the\n"
           "      platform's convention (stack pointer, returned pointer, block left allocated)\n";
}

// Fields whose options are not given keep the values `o` came with. Returns true for a usable
// command line or a request for help, so the caller has to look at `o.help` before relying on the
// paths.
bool parseHostOptions(int argc, char** argv, HostOptions& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        // Takes the next argument and moves `i` past it, so the loop does not read it as an
        // option. It is taken whatever it looks like, which lets "--version -1.0.0" through.
        // `error` is set only when the arguments have run out.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = option + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        // For "--runs 0" the text parses, but 0 is below the minimum of 1 and is refused. By then
        // `out` already holds the 0, so callers pass the scratch `number` and copy it to its field
        // only after true.
        auto intValue = [&](std::int32_t& out, std::int32_t minimum) {
            std::string text;
            if (!value(text)) return false;
            if (!parseInt(text, out) || out < minimum) {
                error = option + " takes a whole number of at least " + std::to_string(minimum) + ", not '" + text +
                        "'";
                return false;
            }
            return true;
        };
        std::string text;
        std::int32_t number = 0;
        // Options about how the host behaves go to the scenario; those about the program's own
        // work go to `o`.
        HostScenario& s = o.scenario;
        if (option == "--plugin") {
            if (!value(o.pluginPath)) return false;
        } else if (option == "--out") {
            if (!value(o.outDir)) return false;
        } else if (option == "--plugins-dir") {
            if (!value(s.pluginsPath)) return false;
            // Kept apart from the path, so an empty path given on the command line still counts as
            // given.
            o.pluginsDirGiven = true;
        } else if (option == "--version") {
            if (!value(text)) return false;
            if (!parseInts(text, '.', s.version, 3)) {
                error = "--version takes MAJOR.MINOR.PATCH (whole numbers, negatives allowed), not '" + text + "'";
                return false;
            }
        } else if (option == "--phantom") {
            if (!value(text)) return false;
            // "8x8x4x20" splits at each x into four sizes. Zero is allowed in every place, a
            // negative size in none.
            if (!parseInts(text, 'x', o.phantom, 4) || o.phantom[0] < 0 || o.phantom[1] < 0 || o.phantom[2] < 0 ||
                o.phantom[3] < 0) {
                error = "--phantom takes NXxNYxNZxNT (whole numbers of at least 0), not '" + text + "'";
                return false;
            }
            // The last source named wins. After "--nifti FILE --phantom 8x8x4x20" the path is
            // still stored, but this flag says not to use it.
            o.fromNifti = false;
        } else if (option == "--seed") {
            if (!intValue(number, 0)) return false;
            // The value lies between 0 and 2147483647, so the cast to unsigned keeps it unchanged.
            o.seed = std::uint32_t(number);
        } else if (option == "--nifti" || option == "--plain") {
            // Both kinds of file share one path field, and `plainInput` tells them apart. It is
            // set either way, so a later --nifti also undoes an earlier --plain.
            if (!value(o.niftiPath)) return false;
            o.fromNifti = true;
            o.plainInput = option == "--plain";
        } else if (option == "--round") {
            o.round = true;
        } else if (option == "--save-vtc") {
            if (!value(o.saveVtcPath)) return false;
        } else if (option == "--settings") {
            if (!value(o.settingsPath)) return false;
            if (o.settingsPath.empty()) {
                error = "--settings needs a file";
                return false;
            }
        } else if (option == "--drop-volumes") {
            if (!intValue(number, 0)) return false;
            o.dropVolumes = number;
        } else if (option == "--mean-sd") {
            o.temporalMaps = true;
        } else if (option == "--quicklook") {
            if (!value(o.quicklookPath)) return false;
            if (o.quicklookPath.empty()) {
                error = "--quicklook needs a file";
                return false;
            }
        } else if (option == "--no-vmr") {
            s.vmrPresent = false;
        } else if (option == "--no-vtc") {
            s.vtcPresent = false;
        } else if (option == "--vtc-not-loaded") {
            s.vtcLoaded = false;
        } else if (option == "--vtc-grid" || option == "--map-grid") {
            if (!value(text)) return false;
            bool vtc = option == "--vtc-grid";
            // One branch serves both grids, with `vtc` picking the grid here and its flag below.
            // The flag is raised only after a good parse, so a grid marked as custom holds seven
            // numbers that were read.
            if (!parseGrid(text, vtc ? s.vtcGrid : s.mapGrid)) {
                error = option + " takes XS,XE,YS,YE,ZS,ZE,RES (whole numbers), not '" + text + "'";
                return false;
            }
            (vtc ? s.customVtcGrid : s.customMapGrid) = true;
        } else if (option == "--vtc-file-name") {
            if (!value(s.vtcFileName)) return false;
        } else if (option == "--present-maps") {
            if (!intValue(number, 0)) return false;
            s.presentMaps = number;
        } else if (option == "--fail-create") {
            // Creations are counted from 1 and 0 stands for no failure, so 0 is refused as an
            // argument.
            if (!intValue(number, 1)) return false;
            s.failCreateAt = number;
        } else if (option == "--no-values-for") {
            // Map indices start at 0; the scenario's -1 for no such map can only come from leaving
            // the option out.
            if (!intValue(number, 0)) return false;
            s.noValuesForIndex = number;
        } else if (option == "--unfilled-record") {
            // Matters only together with --no-values-for, as it concerns the record of that one
            // map.
            s.leaveRecordUnfilled = true;
        } else if (option == "--map-fill") {
            if (!value(text)) return false;
            if (!parseFloat(text, s.mapFill)) {
                error = "--map-fill takes a number or nan, not '" + text + "'";
                return false;
            }
        } else if (option == "--runs") {
            if (!intValue(number, 1)) return false;
            o.runs = number;
        } else if (option == "--objects") {
            if (!intValue(number, 1)) return false;
            o.objects = number;
        } else if (option == "--metadata") {
            o.metadata = true;
        } else if (option == "--fp-hostile") {
            o.fpHostile = true;
        } else if (option == "--locale") {
            if (!value(o.localeName)) return false;
        } else if (option == "--keep-objects") {
            // The field has the opposite sense of the option: it says whether to destroy the
            // objects.
            o.destroyObjects = false;
        } else if (option == "--members") {
            o.members = true;
        } else if (option == "--call-pure") {
            if (!intValue(number, 0)) return false;
            // intValue has checked the lower bound, this checks the upper one, so only 0 and 1 get
            // through. A refused number never reaches `pureSlot`.
            if (number > 1) {
                error = "--call-pure takes slot 0 (execute) or 1 (isAvailable), not " + std::to_string(number);
                return false;
            }
            o.pureSlot = number;
        } else if (option == "--progress") {
            o.progress = true;
        } else if (option == "--quiet") {
            o.quiet = true;
        } else if (option == "--help" || option == "-h") {
            // Returns at once: later arguments are not read and no plug-in path is asked for. A
            // bad option before --help has already ended the pass with an error.
            o.help = true;
            return true;
        } else {
            // Arguments without dashes end up here too, so a bare file name is reported as an
            // unknown option.
            error = "unknown option '" + option + "'";
            return false;
        }
    }
    // Checked after the loop because options may come in any order. This also catches an empty
    // argument to --plugin.
    if (o.pluginPath.empty()) {
        error = "no plug-in given (--plugin PATH)";
        return false;
    }
    // Refuses an empty argument to --out, which would otherwise put the records at the root, as
    // paths are built as folder + "/" + name.
    if (o.outDir.empty()) {
        error = "--out needs a folder";
        return false;
    }
    return true;
}
