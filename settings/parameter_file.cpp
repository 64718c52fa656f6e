// Reading the nine run settings from the parameter file. (Not yet implemented: defaults stay.)
#include "settings/parameter_file.h"

void readParameterFile(const char*, float&, float&, bool&, bool&, bool&, bool&, bool&, bool&, bool&) {}
