// The deck path through the card at real time: the status thread's pace
// in the deck's command log, and positions stamped with their time sense
// where the core's 32-bit milliseconds run out.
#include "tests/deck/support/protocolchain.h"
#include "tests/deck/support/protocolpace.h"

namespace {

using namespace protocolpace;

// The card's serial node leaves device queries unanswered: the thread paces
// itself at 30 frames.
TEST_F(ProtocolChain, StatusThreadPacesTimeStatusAndDevice) {
    StartChain();
    OpenPolling();
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    ExpectPace(Exchanges(rig.Vtr()), 180.0);
    ExpectSuspendAndResume(*this);
}

TEST_F(ProtocolChain, PositionsStampTheirTimeSenseWhereTheCoreClockWraps) {
    StartChain();
    for (const MovedClock& c : MovedClocks()) {
        SCOPED_TRACE(c.name);
        Place(c);
        OpenPolling();
        ExpectPositionsWhilePlaying(*this);
        ASSERT_EQ(control->Close(), STREAMS_OK);
        control.reset();
        bkSetClockFunction(nullptr);
    }
}

}  // namespace
