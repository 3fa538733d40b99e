// The engines' benchmarks drive the simulated card through its device node.
#pragma once

#include "card/device2jux2.h"
#include "driver/sim/simsystem.h"

// A fresh simulated machine with one card of the preset ("heron" unless
// named) on the stepped clock, and
// the device node opened on it for the direction (1 output, 2 input), pixel
// and video format, its channel started. noSignal holds the input dark until
// the caller configures it. The card, or 0 when anything failed.
SimCardId OpenSimulatedCard(StreamsDevice2Jux2* device, int direction, int pixelFormat, int videoFormat,
                            bool noSignal, const char* preset = "heron");
