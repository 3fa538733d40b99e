// The walk's program: the application itself, started as scripts/run.sh
// starts it (a private X server with a fixed resolution, so that fonts and
// layout match on every machine and pictures compare between runs; a
// temporary home; the simulated machine of a plan), its own start on the
// main thread in a theme, and a walk beside it on a second thread that acts
// only as a person at the screen does. The walk tests and the walk
// benchmark share it.
#pragma once

#include "driver/simmachine.h"

#include <functional>
#include <string>

class VtrDeck;

namespace walk {

// What the walk's main hands to the walk.
struct Machine {
    std::string themeName;  // "grey", "dark", "slate"
    VtrDeck* deck = nullptr;
    // Set by the walk once File > Exit closed the main window.
    bool exited = false;
};
Machine& machine();

// Runs the program in theme on the machine of plan (machine().deck its
// deck) and walk on a second thread; walk answers 0 when it went well. A
// walk that did not end the program (machine().exited) has it quit. 0 when
// the walk went well and the program exited with 0.
int runWalkProgram(int& argc, char** argv, int theme, const SimMachinePlan& plan, const std::function<int()>& walk);

}  // namespace walk
