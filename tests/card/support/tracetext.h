// Request traces of a simulated card as short texts, one a request, so a
// test can compare a node's requests with the sequence it expects:
//   "R 50"            register read (" &mask>>shift" when masked)
//   "W 10270=1"       register write (the field value)
//   "I3 on 15"        interrupt enable / "I3 off 15"
//   "E11 sub 0"       event subscription / "E11 unsub 0"
//   "RF6 c1 ch2"      Ringfeed control command 1 on channel 2
//   "RF7 ch2"         Ringfeed status, "RF8 ch0" frame stamp,
//   "RF9 ch2"         transfer (channel of the record)
//   "Q<id>"           any other request
// A failed request gets " !<error>".
#pragma once

#include "driver/sim/simtrace.h"

#include <string>
#include <vector>

std::string TraceText(const SimTraceEntry& entry);
std::vector<std::string> TraceTexts(const std::vector<SimTraceEntry>& trace);
