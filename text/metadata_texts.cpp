// The plug-in's metadata texts.
#include "text/metadata_texts.h"

// Defines the metadata texts. The header has to stay included: its extern declarations give these
// constants external linkage, which a const object at namespace scope otherwise lacks, and other
// source files could not link to them.
const char* const pluginName = "Qualmira 1.0 beta";
const char* const pluginDescription =
    "The Qualmira gives you some information about the quality of your data. By analyzing the VTC it creates two "
    "VMPs: one with the TSNR and one with the maximum standard deviation for each voxel. This last map shows by "
    "default all the > 4 stddev voxels, which are considered outliers. The temporal information of these outliers "
    "plus how many of them are considered as spikes is printed to the logtab.";
const char kAuthorText[] = "<i>Me</i>";
const char kHelpFileText[] = "HelpFolder/index.html";
const char kRegistrationText[] = "";
