// Progress of loading a NIfTI file on the terminal.
#include "command/terminal/load_progress.h"

#include "common/whole_file.h"

#include <cstdio>

#include <unistd.h>

namespace {

// One load at a time, on the main thread: the loader's callback takes no context.
std::string loadingName;
int shownPercent = -1;
int progressFd = -1;

}  // namespace

bool progressTerminal() { return ::isatty(fileno(stderr)) != 0; }

void beginLoadProgress(const std::string& name) {
    loadingName = name;
    shownPercent = -1;
}

void showLoadProgress(double fraction) {
    int percent = static_cast<int>(fraction * 100.0);
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    if (percent == shownPercent) return;
    shownPercent = percent;
    if (progressFd >= 0) {
        sendProgress("loading " + std::to_string(percent) + "%");
        return;
    }
    std::fprintf(stderr, "\rqualmira run: loading %s %3d%%", loadingName.c_str(), percent);
    std::fflush(stderr);
}

void endLoadProgress() {
    if (shownPercent >= 0 && progressFd < 0) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    shownPercent = -1;
}

void sendLoadProgressTo(int fd) { progressFd = fd; }

void sendProgress(const std::string& what) {
    if (progressFd < 0) return;
    writeAllTo(progressFd, "progress " + what + "\n");
}
