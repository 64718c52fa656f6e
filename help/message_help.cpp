// What each of the plug-in's messages means and what the user can do, for the help page.
#include "help/message_help.h"

#include <cstring>

namespace {

// Explains messages under the names they have in kMessageTexts; messageHelp finds a row by that
// name. The help page walks kMessageTexts and asks here for one message after another, so the
// order of these rows does not show on the page. The second and third texts go into the page
// unescaped: they may carry tags such as em or code, and a literal angle bracket or ampersand has
// to be written as an entity.
const MessageHelp kHelp[] = {
    {"hostTooOld", "The host is older than version 2.0.0, the oldest the plug-in works with. Nothing was done.",
     "Run the plug-in in Sulcora 2.0.0 or later."},
    {"hostFunctionMissing",
     "The host lacks one of the functions the plug-in calls (its name is shown). Nothing was done.",
     "Use a complete Sulcora of version 2.0.0 or later."},
    {"noVmr", "No VMR is open, or no VMR window is the active one.",
     "Open the VMR, click into its window so that it is selected, and start the plug-in again."},
    {"noVtc", "The active VMR has no VTC linked to it.",
     "Link the VTC to the VMR with the option <em>LOAD VTC IN WORKING MEMORY</em> chosen, then start the "
     "plug-in again."},
    {"vtcNotInMemory", "A VTC is linked, but its data were not loaded into working memory.",
     "Link the VTC again, this time with <em>LOAD VTC IN WORKING MEMORY</em> chosen."},
    {"vtcHeaderInvalid",
     "The VTC's header describes no grid the plug-in can work on (a resolution below 1, an axis whose end lies "
     "before its start, or a negative number of volumes); its values are shown. Nothing was computed.",
     "Check the VTC file, or create it again."},
    {"vtcTooLarge",
     "The VTC holds more values (voxels times volumes) than the plug-in can count, 2147483647. Nothing was "
     "computed.",
     "Work on a part of the data: fewer volumes, or a VTC of a coarser resolution."},
    {"outOfMemory",
     "A buffer of the run could not be had (which one is named). The run was stopped; maps appended so far "
     "stay, unfilled.",
     "Close other work in the host to free memory and start the plug-in again."},
    {"pluginPathTooLong",
     "The host's plug-in folder has so long a path (its length is shown) that the settings file's path would "
     "not fit in 259 characters. The run goes on with the default settings.",
     "Install the host, or its plug-in folder, under a shorter path if you want the settings file read."},
    {"parameterFileMissing",
     "There is no <code>Qualmira.ini</code> in the host's plug-in folder, or it cannot be opened. The run goes "
     "on with the default settings.",
     "Nothing, if the defaults suit you; otherwise put <code>Qualmira.ini</code> beside "
     "<code>Qualmira.dll</code>."},
    {"mapNotAdded",
     "The host refused to add a map. Maps appended before stay; no further map was added and the run ended.",
     "Check that the VMR can take more maps (free memory, or delete some of its maps) and start again."},
    {"mapNotReached",
     "The host added the map (its name is shown) but gave no access to its values. The run ended; the map "
     "stays, empty.",
     "Delete the empty map and start the plug-in again; if it happens again, restart the host."},
    {"gridMismatch",
     "The VMR's maps have another number of voxels along some axis than the VTC, so the values would not fit. "
     "The run ended; the appended maps stay, unfilled.",
     "Check that the VTC belongs to this VMR and link it again."},
    {"csvOpenFailed",
     "The CSV file beside the VTC could not be created or replaced (a write-protected or missing folder, or "
     "the file held open by another program), or the VTC's file name is too short (under three characters) or "
     "too long (260 or more) to name it after. The run ended; the maps are filled but keep the host's display "
     "settings.",
     "Close the CSV file in any program that holds it, make the VTC's folder writable, or switch the file off "
     "(<code>WRITE_TEMPORAL_OUTLIERS_TO_CVSFILE = No</code>)."},
    {"csvWriteFailed",
     "The CSV file was opened but not all of it could be written (a full disk, for example). The run ended as "
     "above.",
     "Free space on the VTC's drive and run the plug-in again."},
};

}  // namespace

// The pointer leads into the constant table, so it stays valid for the life of the program and the
// caller frees nothing. The name must not be null, since strcmp reads it, and case counts: "noVmr"
// is found, "novmr" is not.
const MessageHelp* messageHelp(const char* name) {
    // h has to be a reference, because the address handed out must be that of the table's row; a
    // copy would be gone on return. strcmp compares characters, so the caller's name may be stored
    // anywhere. If two rows had one name, the first would win.
    for (const MessageHelp& h : kHelp)
        if (std::strcmp(h.name, name) == 0) return &h;
    // messageRowsHtml turns this null into the error that stops the page, so a message added to
    // kMessageTexts needs a row here as well.
    return nullptr;
}
