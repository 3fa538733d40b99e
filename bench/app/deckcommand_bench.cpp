// From a transport slot to the deck: on simulated card "heron" at
// 525i29.97 on the real-time clock, the simulated VTR on the card's RS-422
// port and input 1, the bridge in capture mode with its capture engine
// open and the polling protocol node refreshing the deck's state, deck
// control on. Each of the transport's forward (the shuttle command 20),
// stepForward (the step command 19), gotoInPoint (the cue command 1) and
// pause (11) is timed from the slot's call to the last byte of the deck
// command's packet at the VTR (its command log, on the same monotonic
// clock); beside it, in the same run and taking turns with it, a direct
// Write of the same command to the deck control node. 200 commands each
// way, each started at a random point of the polling node's cycle.
// Aim: the transport's p99 within 1.2x of the direct write's and under 20 ms.
#include "app/viewer/transport.h"
#include "app/viewer/videoscreen.h"
#include "app/viewer/viewerstate.h"
#include "card/deviceformatmap.h"
#include "driver/sim/simsystem.h"
#include "driver/vtr/vtrdeck.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataprotocolstatus.h"
#include "system/qovtime.h"
#include "system/timecode.h"

#include "bench/app/support/benchapplication.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kFormat525 = 2;
constexpr int kCommands = 200;
constexpr double kNsPerMs = 1e6;
// A polling cycle and a little: where the next command starts in it.
constexpr int kMostSpacingMs = 35;

// The bridge, keeping a handle on the deck control node it makes.
class BenchBridge : public QmrViewerState {
public:
    using QmrViewerState::QmrViewerState;
    StreamsLib* control = nullptr;

protected:
    std::unique_ptr<StreamsLib> createControl() override {
        std::unique_ptr<StreamsLib> node = QmrViewerState::createControl();
        control = node.get();
        return node;
    }
};

struct Figures {
    double median = 0;
    double p99 = 0;
    double worst = 0;
};

Figures figuresOf(std::vector<double> ms) {
    if (ms.empty()) return {};
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.back()};
}

// The time of the last byte of the first transport-control packet (CMD1
// 0x2X) the VTR received from `since` on; -1 when none came within 3 s.
// `before` gets the packets the VTR took from `since` until that one: the
// status reads the command makes itself and the poll's that went first.
int64_t arrivalOfCommand(VtrDeck& vtr, int64_t since, int* before) {
    for (int poll = 0; poll < 3000; ++poll) {
        int taken = 0;
        for (const VtrLogEntry& e : vtr.CommandLog()) {
            if (!e.received || e.first < since) continue;
            if (e.bytes.size() >= 2 && (e.bytes[0] & 0xF0) == 0x20) {
                *before = taken;
                return e.last;
            }
            ++taken;
        }
        QOVTime::SleepMilliseconds(1);
    }
    return -1;
}

int deckStatus(QmrViewerState& bridge) {
    StreamsDataControl status(StreamsDataControl::Command, kCommandQueryStatus);
    if (bridge.Read(&status) != STREAMS_OK) return -1;
    return status.GetTypeInt(StreamsDataControl::DeviceStatus);
}

struct Kind {
    const char* name;
    std::function<void()> slot;
    // Fills in the record the slot sends, as it stands after the slot ran.
    std::function<void(StreamsDataControl&)> record;
};

}  // namespace

int main(int argc, char** argv) {
    const BenchApplication application(argc, argv, 0, true);
    if (!application.ok()) return 1;

    SimSystem& sim = SimSystem::Get();
    sim.Reset();
    sim.SetClockMode(SimClockMode::kManual);
    const SimCardId card = sim.AddCard("heron");
    SimInputConfig input;
    input.format = uint32_t(QOVVideoFormatJux2::ToCard(kFormat525));
    if (card == 0 || !sim.SetInput(card, 1, input)) {
        std::fprintf(stderr, "no simulated card at 525i\n");
        return 1;
    }
    sim.SetClockMode(SimClockMode::kRealTime);
    VtrDeck vtr;
    vtr.InsertTape(VtrTapeConfig());
    if (!vtr.AttachToCard(int(card), 1)) {
        std::fprintf(stderr, "the VTR did not attach\n");
        return 1;
    }

    int result = 0;
    {
        QmrVideoScreen screen;
        BenchBridge bridge(&screen);
        bridge.setMode(QmrViewerMode::Capture);
        if (bridge.setDeviceIndex(0) != STREAMS_OK || !bridge.control) {
            std::fprintf(stderr, "the card or its deck chain did not open\n");
            return 1;
        }
        for (int i = 0; i < 500 && deckStatus(bridge) != kDeviceStatusOk; ++i) QOVTime::SleepMilliseconds(10);
        if (deckStatus(bridge) != kDeviceStatusOk) {
            std::fprintf(stderr, "the deck is not ready\n");
            return 1;
        }
        // What the dashboard sets once it sees the deck.
        bridge.setDeckControlActive(true);
        bridge.setDeckOnline(true);
        QmrTransport transport(nullptr, &bridge);

        StreamsDataProtocolStatus status;
        bridge.Query(&status);
        QOVTimeBase deckRate;
        status.QueryTypeTimeBase(StreamsDataProtocolStatus::TimeBase, deckRate);
        QOVTimeCode2 inPoint;
        inPoint.SetString("00:58:10;00", QOVTimeBase(30000, 1001));
        QmrViewerState::ModeRecord capture = bridge.modeRecord(QmrViewerMode::Capture);
        capture.markIn = inPoint.GetCount();
        capture.markOut = inPoint.GetCount() + 300;
        capture.timeBase = QOVTimeBase(30000, 1001);
        bridge.setModeRecord(QmrViewerMode::Capture, capture);

        const Kind kinds[] = {
            {"forward (shuttle 20)", [&] { transport.forward(); },
             [&](StreamsDataControl& c) {
                 c.SetType64(StreamsDataControl::Command, kCommandShuttle);
                 c.SetType64(StreamsDataControl::Speed, bridge.shuttleSpeed());
             }},
            {"stepForward (step 19)", [&] { transport.stepForward(); },
             [](StreamsDataControl& c) {
                 c.SetType64(StreamsDataControl::Command, kCommandStep);
                 c.SetType64(StreamsDataControl::Argument, 1);
             }},
            {"gotoInPoint (cue 1)", [&] { transport.gotoInPoint(); },
             [&](StreamsDataControl& c) {
                 c.SetType64(StreamsDataControl::Command, kCommandGoTo);
                 c.SetType64(StreamsDataControl::Argument, int64_t(inPoint.GetCount()));
                 c.SetTypeTimeBase(StreamsDataControl::TimeBase, deckRate);
             }},
            {"pause (11)", [&] { transport.pause(); },
             [](StreamsDataControl& c) {
                 c.SetType64(StreamsDataControl::Command, kCommandPause);
                 c.SetType64(StreamsDataControl::Speed, 0);
             }},
        };
        constexpr int kKinds = int(sizeof kinds / sizeof kinds[0]);

        std::mt19937 spacing(55);
        std::uniform_int_distribution<int> spacingMs(0, kMostSpacingMs);
        auto settle = [&] {
            const int64_t until = QOVTime::GetCounter() + int64_t(spacingMs(spacing)) * 1000000;
            while (QOVTime::GetCounter() < until) {
                QApplication::processEvents();
                QOVTime::SleepMilliseconds(1);
            }
        };
        // One command each way; false when the VTR never saw it.
        std::vector<double> slotMs[kKinds], directMs[kKinds], allSlot, allDirect;
        // Packets on the line ahead of each command, by kind and way.
        std::vector<double> slotBefore[kKinds], directBefore[kKinds];
        int missing = 0;
        auto timeOne = [&](const Kind& kind, bool viaSlot, std::vector<double>* into, std::vector<double>* all,
                           std::vector<double>* packets, StreamsDataControl* record) {
            settle();
            vtr.ClearLogs();
            const int64_t start = QOVTime::GetCounter();
            if (viaSlot) {
                kind.slot();
            } else {
                bridge.control->Write(record);
            }
            int before = 0;
            const int64_t arrived = arrivalOfCommand(vtr, start, &before);
            if (arrived < 0) {
                ++missing;
                return;
            }
            packets->push_back(before);
            into->push_back(double(arrived - start) / kNsPerMs);
            all->push_back(into->back());
        };
        // A few of each to start with, untimed.
        for (int i = 0; i < 2 * kKinds; ++i) {
            kinds[i % kKinds].slot();
            settle();
        }
        transport.pause();
        for (int i = 0; i < kCommands; ++i) {
            const int k = i % kKinds;
            // Who goes first alternates by round.
            const bool slotFirst = (i / kKinds) % 2 == 0;
            for (int side = 0; side < 2; ++side) {
                const bool viaSlot = (side == 0) == slotFirst;
                if (viaSlot) {
                    timeOne(kinds[k], true, &slotMs[k], &allSlot, &slotBefore[k], nullptr);
                } else {
                    StreamsDataControl record;
                    kinds[k].record(record);
                    timeOne(kinds[k], false, &directMs[k], &allDirect, &directBefore[k], &record);
                }
            }
        }
        transport.pause();
        // Where gotoInPoint's time beyond the cue goes: the deck's status
        // (its time base) that it asks for first.
        std::vector<double> queryMs;
        for (int i = 0; i < kCommands / kKinds; ++i) {
            settle();
            const int64_t start = QOVTime::GetCounter();
            StreamsDataProtocolStatus asked;
            bridge.Query(&asked);
            queryMs.push_back(double(QOVTime::GetCounter() - start) / kNsPerMs);
        }

        std::printf("slot to the command's last byte at the VTR, %d commands each way, polling node running\n",
                    kCommands);
        for (int k = 0; k < kKinds; ++k) {
            const Figures s = figuresOf(slotMs[k]);
            const Figures d = figuresOf(directMs[k]);
            std::printf("  %-24s transport median %6.2f p99 %6.2f worst %6.2f ms | direct median %6.2f p99 %6.2f "
                        "worst %6.2f ms\n",
                        kinds[k].name, s.median, s.p99, s.worst, d.median, d.p99, d.worst);
            const Figures sb = figuresOf(slotBefore[k]);
            const Figures db = figuresOf(directBefore[k]);
            std::printf("  %-24s packets ahead: transport median %.0f p99 %.0f most %.0f | direct median %.0f p99 %.0f "
                        "most %.0f\n",
                        "", sb.median, sb.p99, sb.worst, db.median, db.p99, db.worst);
        }
        const Figures s = figuresOf(allSlot);
        const Figures d = figuresOf(allDirect);
        std::printf("  %-24s transport median %6.2f p99 %6.2f worst %6.2f ms | direct median %6.2f p99 %6.2f "
                    "worst %6.2f ms\n",
                    "all", s.median, s.p99, s.worst, d.median, d.p99, d.worst);
        const Figures q = figuresOf(queryMs);
        std::printf("  %-24s median %6.2f p99 %6.2f worst %6.2f ms (the query gotoInPoint makes before its cue)\n",
                    "protocol status query", q.median, q.p99, q.worst);
        std::printf("transport p99 %.2f ms = %.2fx the direct write's (aim: within 1.2x and under 20 ms)\n", s.p99,
                    d.p99 > 0 ? s.p99 / d.p99 : 0.0);
        if (missing > 0) {
            std::printf("%d commands never reached the VTR\n", missing);
            result = 1;
        }
        bridge.Close();
    }
    vtr.DetachFromCard();
    sim.Reset();
    return result;
}
