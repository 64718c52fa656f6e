// The test host program's entry: nothing thrown below it ends the program unreported.
#include <cstdio>
#include <exception>

#include "testhost/test_host.h"

int main(int argc, char** argv) {
    try {
        return runTestHost(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Sulcora: %s\n", e.what());
        return 2;
    }
}
