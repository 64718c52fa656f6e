// Ctrl-C, SIGTERM and SIGHUP: the run stops as soon as what it changes on disk is whole again.
#pragma once

// Blocks the three signals in the calling thread, and so in every thread started after it (the
// plug-in's workers included), and starts the thread that waits for them. While no output folder
// is being changed a signal ends the program at once; while one is, it is noted, and the run
// rolls the folder back at its next step (see interruptedBy). Call before any thread starts.
bool startInterruptionWatch();

// The signal that came, or 0.
int interruptedBy();

// What a signal that comes while outputs are changed is told at once ("NAME: interrupted; NOTE"):
// a text that lives for the program (a literal); null for the usual note.
void setStoppingNote(const char* note);
constexpr char kStoppingAfterPlugin[] = "stopping after the plug-in returns (its folder is then put back as it was)";
constexpr char kStoppingAfterChildren[] = "stopping once every running input has put its folder back";

// Marks the span in which an output folder is being changed (at most one at a time).
class ChangingOutputs {
public:
    ChangingOutputs();
    ~ChangingOutputs();
    ChangingOutputs(const ChangingOutputs&) = delete;
    ChangingOutputs& operator=(const ChangingOutputs&) = delete;
};

// fork() for a run of one input in a process of its own: the child starts with nothing being
// changed and a watch of its own (the same signals end it, or roll its folder back). Returns as
// fork() does; -1 when the child cannot be made.
int forkWatchedChild();
