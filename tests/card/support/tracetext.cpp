/*
 * Words each trace entry by its request id, then appends a non-zero result whatever the kind, so a
 * failed request never compares equal to a successful one.
 */
#include "tests/card/support/tracetext.h"

#include <sstream>

std::string TraceText(const SimTraceEntry& e) {
    std::ostringstream t;
    switch (e.requestId) {
    case 0:
        t << (e.flags == 2 ? "W " : "R ") << e.reg;
        // Hex applies to the mask alone; the stream returns to decimal for the shift and value. A
        // masked write reads "W 50 &0x78>>3=5".
        if (e.mask != 0xFFFFFFFFu) t << " &0x" << std::hex << e.mask << std::dec << ">>" << e.shift;
        if (e.flags == 2) t << "=" << e.value;
        break;
    case 3: t << "I3 " << (e.flags == 1 ? "on " : "off ") << e.command; break;
    case 11: t << "E11 " << (e.flags == 1 ? "sub " : "unsub ") << e.command; break;
    case 6: t << "RF6 c" << e.command << " ch" << e.channel; break;
    case 7: t << "RF7 ch" << e.channel; break;
    case 8: t << "RF8 ch" << e.channel; break;
    case 9: t << "RF9 ch" << e.channel; break;
    // Flags and command follow the id, as in "Q5 f1 c2".
    default: t << "Q" << e.requestId << " f" << e.flags << " c" << e.command; break;
    }
    if (e.result != 0) t << " !" << e.result;
    return t.str();
}

std::vector<std::string> TraceTexts(const std::vector<SimTraceEntry>& trace) {
    std::vector<std::string> texts;
    texts.reserve(trace.size());
    for (const SimTraceEntry& e : trace) texts.push_back(TraceText(e));
    return texts;
}
