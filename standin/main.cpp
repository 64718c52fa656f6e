// The stand-in host program's entry.
#include "standin/program.h"

int main(int argc, char** argv) { return runSulcora(argc, argv); }
