// The stand-in host program: one session of loading the plug-in and running it.
#pragma once

// Exit codes: 0 every execute returned true, 1 one returned false, 2 usage or host error,
// 3 the floating-point environment came back changed (--fp-hostile).
int runSulcora(int argc, char** argv);
