// The simulated card the GUI layer's tests capture from, and the folder a
// test writes its files into.
#pragma once

#include "driver/sim/simsystem.h"

#include <QString>

#include <cstdint>
#include <string>

namespace apptest {

// Input 1's signal at a framework video format (its framework number), the
// first frame carrying the frame-number code firstCode.
SimInputConfig cardInput(int format, uint32_t firstCode = 0);

// A "heron" card added to the simulated machine with input 1 set as given;
// 0, with the failure recorded, when either step fails. The clock is left
// as it stands: a test sets the input while the clock stands still when
// the input's first frame must be the first the card captures.
SimCardId addInputCard(const SimInputConfig& input);

// The running test's own output folder, "<suite>.<test name>".
QString currentTestFolder(const std::string& suite);

}  // namespace apptest
