// The stand-in host library's one export macro: what the command reaches in the shared library.
#pragma once

#if defined(_WIN32)
#define SULCORA_API
#else
#define SULCORA_API __attribute__((visibility("default")))
#endif
