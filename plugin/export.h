// The one export macro: on Windows the module-definition file decides, natively visibility does.
#pragma once

#if defined(_WIN32)
#define QUALMIRA_EXPORT
#else
#define QUALMIRA_EXPORT __attribute__((visibility("default")))
#endif
