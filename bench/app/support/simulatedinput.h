// The signal the GUI benches capture: a fresh simulated machine on the
// real-time clock with one "heron" card whose input 1 runs a video format.
#pragma once

#include "driver/sim/simsystem.h"

// format: the framework's video-format number. The card, or 0 when the
// card or its input could not be set up.
SimCardId StartSimulatedInput(int format);
