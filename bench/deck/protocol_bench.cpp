// A position read with a fresh timecode through the whole deck path (deck
// control node, status-polling node with its thread suspended, deck core,
// host callbacks, serial node, device node, the simulated card's port, the
// simulated VTR answering 2 ms after a command), beside the same time-sense
// transaction by a bare loop on the card's serial registers: write 70, poll
// 72 and pop 71. Both at the line's real timing; p50 and p99 in milliseconds
// and in byte times of the line.
#include "bench/support/benchrun.h"
#include "card/card.h"
#include "deck/protocol/protocolnodes.h"
#include "streams/factory/protocolfactory.h"
#include "streams/factory/streamscontrol.h"
#include "streams/records/datacontrol.h"
#include "tests/deck/support/serialchainrig.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 1000;
constexpr double kByteMs = 0.2865;
constexpr uint32_t kSerialTransmit = 70;
constexpr uint32_t kSerialReceive = 71;
constexpr uint32_t kSerialControl = 72;
constexpr uint32_t kSerialData = 0x10;

struct Bench {
    SerialChainRig rig;
    StreamsControl* control = nullptr;
    CJUX2Card* card = nullptr;
    std::vector<double> chainMs;
    std::vector<double> bareMs;
    int chainFailures = 0;
    int bareFailures = 0;
    std::string home;
};
Bench* g_bench = nullptr;

double Since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

void BM_PositionThroughTheDeckPath(benchmark::State& state) {
    for (auto _ : state) {
        StreamsDataControl read(StreamsDataControl::Command, kCommandQueryPosition);
        const auto start = Clock::now();
        const int result = g_bench->control->Read(&read);
        const double ms = Since(start);
        state.SetIterationTime(ms / 1000.0);
        if (result != STREAMS_OK) {
            ++g_bench->chainFailures;
            continue;
        }
        g_bench->chainMs.push_back(ms);
    }
}
BENCHMARK(BM_PositionThroughTheDeckPath)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);

// CURRENT TIME SENSE, either timecode, and its 7-byte reply.
bool BareTimeSense(CJUX2Card& card) {
    const uint8_t packet[] = {0x61, 0x0C, 0x03, 0x70};
    for (uint8_t b : packet) {
        if (!card.WriteRegister(kSerialTransmit, b)) return false;
    }
    uint8_t reply[18];
    size_t have = 0, wanted = 3;
    const auto end = Clock::now() + std::chrono::milliseconds(100);
    while (have < wanted && Clock::now() < end) {
        uint32_t control = 0;
        if (!card.ReadRegister(kSerialControl, &control)) return false;
        if (!(control & kSerialData)) continue;
        uint32_t value = 0;
        if (!card.ReadRegister(kSerialReceive, &value)) return false;
        reply[have++] = uint8_t(value);
        if (have == 1) wanted = 3 + (reply[0] & 0x0F);
    }
    return have == wanted && wanted == 7;
}

void BM_TimeSenseByTheCardsRegisters(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool ok = BareTimeSense(*g_bench->card);
        const double ms = Since(start);
        state.SetIterationTime(ms / 1000.0);
        if (!ok) {
            // A packet cut by a stalled writer draws a NAK and leaves bytes
            // behind: let them come and drop them.
            ++g_bench->bareFailures;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            uint32_t value = 0, control = 0;
            while (g_bench->card->ReadRegister(kSerialControl, &control) && (control & kSerialData)) {
                g_bench->card->ReadRegister(kSerialReceive, &value);
            }
            continue;
        }
        g_bench->bareMs.push_back(ms);
    }
}
BENCHMARK(BM_TimeSenseByTheCardsRegisters)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t at = size_t(p * double(v.size()) + 0.999999);
    at = std::min(std::max<size_t>(at, 1), v.size());
    return v[at - 1];
}

void Print(const char* what, const std::vector<double>& ms, int failures) {
    const double p50 = Percentile(ms, 0.50), p99 = Percentile(ms, 0.99);
    std::printf("%-36s %4zu reads (%d failed)  p50 %6.2f ms (%5.1f byte times)  p99 %6.2f ms (%5.1f byte times)\n",
                what, ms.size(), failures, p50, p50 / kByteMs, p99, p99 / kByteMs);
}

bool Start(Bench& bench) {
    // The deck core keeps its settings and log in a data folder of its own.
    char home[] = "/tmp/merrow-deck-bench-XXXXXX";
    if (!mkdtemp(home)) return false;
    bench.home = home;
    setenv("XDG_DATA_HOME", home, 1);
    RegisterProtocolNodes();
    if (!bench.rig.Start()) {
        std::fprintf(stderr, "serial chain: %s\n", bench.rig.Failure().c_str());
        return false;
    }
    bench.rig.Vtr().SetReplyLatency(2 * SerialChainRig::kMs);
    bench.control = new StreamsControl(StreamsControl::kSecondGeneration);
    bench.control->SetConnection(&bench.rig.Serial(), StreamsControl::Connection::Serial);
    if (bench.control->Open() != STREAMS_OK) return false;
    const auto end = Clock::now() + std::chrono::seconds(5);
    for (;;) {
        StreamsDataControl status(StreamsDataControl::Command, kCommandQueryStatus);
        if (bench.control->Read(&status) == STREAMS_OK &&
            status.GetType64(StreamsDataControl::DeviceStatus) == kDeviceStatusOk) {
            break;
        }
        if (Clock::now() > end) {
            std::fprintf(stderr, "the deck did not come up\n");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One transaction a read: the status thread stays out of the way, as it
    // does while the edit engine drives the deck.
    StreamsDataControl suspend(StreamsDataControl::Command, kCommandSuspendPolling);
    bench.control->Write(&suspend);
    bench.card = new CJUX2Card(0, false, 0xFFFFFFFFu, nullptr);
    return bench.card->IsOpen();
}

void Finish(Bench& bench) {
    if (bench.control) {
        bench.control->Close();
        delete bench.control;
    }
    delete bench.card;
    bench.rig.Stop();
    if (!bench.home.empty()) std::filesystem::remove_all(bench.home);
}

}  // namespace

int main(int argc, char** argv) {
    Bench bench;
    g_bench = &bench;
    if (!Start(bench)) {
        Finish(bench);
        return 1;
    }
    MedianTimes reporter;
    const bool ran = RunBenchmarks(argc, argv, 0, false, &reporter);
    Finish(bench);
    if (!ran) return 1;
    Print("position read through the deck path", bench.chainMs, bench.chainFailures);
    Print("time sense on the card's registers", bench.bareMs, bench.bareFailures);
    const double p50 = Percentile(bench.bareMs, 0.5), p99 = Percentile(bench.bareMs, 0.99);
    if (p50 > 0 && p99 > 0) {
        std::printf("ratio deck path / registers: p50 %.2f  p99 %.2f (goal: p99 below 10 ms, 35 byte times)\n",
                    Percentile(bench.chainMs, 0.5) / p50, Percentile(bench.chainMs, 0.99) / p99);
    }
    return 0;
}
