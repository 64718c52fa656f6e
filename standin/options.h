// The stand-in host's command line.
#pragma once

#include <cstdint>
#include <string>

#include "standin/host_model.h"

struct HostOptions {
    std::string pluginPath;
    HostScenario scenario;
    bool pluginsDirGiven = false;
    std::string outDir = "qualmira-out";
    bool fromNifti = false;  // the VTC comes from the file niftiPath
    std::string niftiPath;
    bool plainInput = false;  // --plain: that file holds the tests' plain form (standin/data/plain_vtc.h)
    bool round = false;       // --round: real values rounded to whole numbers as the file is read
    std::string saveVtcPath;  // empty: the VTC's values are not written out
    std::string settingsPath;     // copied into the plug-in folder as Qualmira.ini; empty: none
    std::int32_t dropVolumes = 0;  // leading volumes removed before the run
    bool temporalMaps = false;     // also write the temporal mean and standard deviation maps
    std::string quicklookPath;     // empty: no picture
    std::int32_t phantom[4] = {8, 8, 4, 20};  // nx, ny, nz, nt
    std::uint32_t seed = 1;
    int runs = 1;
    int objects = 1;
    bool metadata = false;
    bool fpHostile = false;
    std::string localeName;  // empty: the C locale stays
    bool quiet = false;      // no log on standard output
    bool progress = false;   // loading progress on standard error even when it is not a terminal
    bool destroyObjects = true;
    bool members = false;  // call the exported class members, print what they did as JSON and exit
    int pureSlot = -1;     // call this slot of an interface object built by the exported constructor
    bool help = false;
};

// Fills `options` from the arguments; false with `error` set on a usage error.
bool parseHostOptions(int argc, char** argv, HostOptions& options, std::string& error);
const char* hostUsage();
