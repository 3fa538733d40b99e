// The status-polling node's timing on the simulated VTR over the
// in-process line at real time.
#include "tests/deck/support/protocolpace.h"

namespace {

using namespace protocolpace;

// The card's frame rate f sets the pace: status and device every
// (f / 6 + 1)-th pass; a serial node that reports no format counts as 30.
class ProtocolPace : public ProtocolRig, public ::testing::WithParamInterface<std::pair<int, double>> {};

TEST_P(ProtocolPace, StatusThreadPacesTimeStatusAndDevice) {
    serial->videoFormat = GetParam().first;
    OpenPolling();
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    ExpectPace(Exchanges(deck), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(CardRates, ProtocolPace,
                         ::testing::Values(std::make_pair(-1, 180.0), std::make_pair(0, 180.0),
                                           std::make_pair(16, 150.0)));

using ProtocolTiming = ProtocolRig;

TEST_F(ProtocolTiming, NothingIsPolledWhileSuspendedAndAResumeRefreshesAtOnce) {
    OpenPolling();
    ExpectSuspendAndResume(*this);
}

TEST_F(ProtocolTiming, PositionsCountTheTapeAndStampTheTimeSense) {
    for (const MovedClock& c : MovedClocks()) {
        SCOPED_TRACE(c.name);
        Place(c);
        OpenPolling();
        ExpectPositionsWhilePlaying(*this);
        node->Close();
        node.reset();
        bkSetClockFunction(nullptr);
    }
}

}  // namespace
