// The plug-in's metadata texts, static for the life of the library.
#pragma once

extern const char* const pluginName;
extern const char* const pluginDescription;
extern const char kAuthorText[];
extern const char kHelpFileText[];
extern const char kRegistrationText[];
