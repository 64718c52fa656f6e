// The test host program: one session of loading the plug-in and running it in a scenario the tests set.
#pragma once

// Exit codes: 0 every execute returned true, 1 one returned false, 2 usage or host error,
// 3 the floating-point environment came back changed (--fp-hostile), 4 destroying an object broke
// the platform's convention.
int runTestHost(int argc, char** argv);
