// Where the parameter file lies: the host's plug-in folder, before the settings are read.
#include "run/parameter_location.h"

#include <cstring>

#include "host/host_functions.h"
#include "text/line_format.h"
#include "text/message_texts.h"

bool locateParameterFile(AnalysisRun& run) {
    char* path = run.parameterFilePath;
    std::memset(path, 0, kPathBufferSize);
    hostFunctions.scGetPluginsPath(path);
    path[kPathBufferSize - 1] = '\0';
    static const char kFileName[] = "/Qualmira.ini";
    std::size_t folderLength = std::strlen(path);
    if (folderLength + sizeof kFileName > kPathBufferSize) {
        // A cut path could name another file; read none and keep the defaults.
        formatLine(run.lineBuffer, sizeof run.lineBuffer, message::pluginPathTooLong, int(folderLength));
        hostFunctions.scLogText(run.lineBuffer);
        path[0] = '\0';
        return false;
    }
    std::memcpy(path + folderLength, kFileName, sizeof kFileName);
    formatLine(run.lineBuffer, sizeof run.lineBuffer, "Looking for parameters in %s", path);
    hostFunctions.scLogText(run.lineBuffer);
    return true;
}
