// The texts the plug-in tells the user when it refuses, stops or falls back: one table that the
// code formats and shows, and that the help page lists.
#pragma once

#include <cstddef>

// Each text as shown; a conversion (%s, %i) is filled in by the code that shows it. Named arrays,
// so that the compiler checks every call's arguments against its text.
namespace message {
inline constexpr char hostTooOld[] = "Can not execute this plugin - Sulcora version 2.0.0 or higher required.";
inline constexpr char hostFunctionMissing[] =
    "Can not execute this plugin - this Sulcora does not offer the function %s.";
inline constexpr char noVmr[] =
    "This plugin requires a VMR to operate. Make sure that a VMR is open and that its window is selected.";
inline constexpr char noVtc[] =
    "This plugin requires a VTC to operate.\nMake sure that you choose the LOAD VTC IN WORKING MEMORY option when "
    "you link it to the VMR.";
inline constexpr char vtcNotInMemory[] =
    "Relink the VTC and make sure to choose the LOAD VTC IN WORKING MEMORY option.";
inline constexpr char vtcHeaderInvalid[] =
    "The VTC header is not valid (resolution %i, x %i to %i, y %i to %i, z %i to %i, %i volumes).\n"
    "The plugin has been stopped.";
inline constexpr char vtcTooLarge[] =
    "The VTC holds more than %i values (x:%i, y:%i, z:%i, t:%i), too many for this plugin.\n"
    "The plugin has been stopped.";
inline constexpr char outOfMemory[] = "Not enough memory for the %s.\nThe plugin has been stopped.";
inline constexpr char pluginPathTooLong[] =
    "The plugin folder path is too long (%i characters) to look for Qualmira.ini; using default parameters!";
inline constexpr char parameterFileMissing[] = "File not found, using default parameters!";
inline constexpr char mapNotAdded[] = "Failed to add VMPs";
inline constexpr char mapNotReached[] = "Failed to get access to the %s VMP";
inline constexpr char gridMismatch[] = "Dimensions of VTC and VMP don't match\nUnexpected end of Plugin";
inline constexpr char csvOpenFailed[] = "Opening CSV file failed!";
inline constexpr char csvWriteFailed[] = "Writing CSV file failed!";
}  // namespace message

// Where the user sees a text: a message box waits for the user, a log line does not.
enum class MessageChannel { box, log };

struct MessageText {
    const char* name;  // the text's name in namespace message
    const char* text;
    MessageChannel channel;
    bool endsRun;      // false: the run goes on (with the default settings)
};

// In the order a run can meet them.
inline constexpr MessageText kMessageTexts[] = {
    {"hostTooOld", message::hostTooOld, MessageChannel::box, true},
    {"hostFunctionMissing", message::hostFunctionMissing, MessageChannel::box, true},
    {"noVmr", message::noVmr, MessageChannel::box, true},
    {"noVtc", message::noVtc, MessageChannel::box, true},
    {"vtcNotInMemory", message::vtcNotInMemory, MessageChannel::box, true},
    {"vtcHeaderInvalid", message::vtcHeaderInvalid, MessageChannel::box, true},
    {"vtcTooLarge", message::vtcTooLarge, MessageChannel::box, true},
    {"outOfMemory", message::outOfMemory, MessageChannel::box, true},
    {"pluginPathTooLong", message::pluginPathTooLong, MessageChannel::log, false},
    {"parameterFileMissing", message::parameterFileMissing, MessageChannel::log, false},
    {"mapNotAdded", message::mapNotAdded, MessageChannel::box, true},
    {"mapNotReached", message::mapNotReached, MessageChannel::box, true},
    {"gridMismatch", message::gridMismatch, MessageChannel::log, true},
    {"csvOpenFailed", message::csvOpenFailed, MessageChannel::log, true},
    {"csvWriteFailed", message::csvWriteFailed, MessageChannel::log, true},
};
inline constexpr std::size_t kMessageTextCount = sizeof kMessageTexts / sizeof kMessageTexts[0];
