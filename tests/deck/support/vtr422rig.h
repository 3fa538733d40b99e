// A 9-pin deck channel on the simulated VTR over the in-process line, its
// link up, and what the tests of it share: command records, the packets the
// deck received, frame counts of tape frames, and a status thread.
#pragma once

#include "deck/bqwtimecode.h"
#include "deck/ext422.h"
#include "deck/tixmlconfig.h"
#include "driver/vtr/vtrdeck.h"
#include "driver/vtr/vtrline.h"
#include "tests/deck/support/deckstart.h"
#include "tests/deck/support/tapespeed.h"
#include "tests/deck/support/testchannel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kBcd = kTcFormBcd | kTcFramesFirst;

class Vtr422 : public ::testing::Test {
protected:
    void SetUp() override {
        folder = FreshDeckStart();
        MapComPorts(0, "");
        // The stored default reads the deck's CTL timer; these tests follow
        // the tape's timecode.
        int32_t ltc = 1;
        TiXmlConfig::AccessDword(kConfigProcessStore, "BQW\\External0", "LastTCSource", &ltc, 1);
        Configure();
        VtrOptions options = deck.Options();
        options.cueOverhead = 100000000;
        options.cueSpeed = 100.0;
        options.preroll = 30;
        options.postroll = 15;
        deck.SetOptions(options);
        deck.InsertTape(tape);
        line = std::make_unique<VtrLine>(deck);
        host = std::make_unique<LineHost>(*line);
        channel = std::make_unique<CExt422>("BQW\\External0");
        host->Install(*channel);
        channel->ComPort = 0;
        ASSERT_EQ(channel->Open(0), 0);
        deck.ClearLogs();
        if (bringUp) {
            ASSERT_TRUE(BringUp());
        }
    }
    void TearDown() override {
        StopPolling();
        channel.reset();
    }
    // Settings a test wants before the channel is made.
    virtual void Configure() {}

    bool BringUp() {
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::milliseconds(1500)) {
            Op(kBQWRefreshDevice);
            if (channel->LinkUp.load()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    int Op(int32_t operation, uint32_t flags = 0, int32_t v1 = -1, int32_t v2 = -1, int32_t v3 = -1) {
        BQWCommand r;
        BQWInitCommand(&r);
        r.Operation = operation;
        r.flags = flags;
        r.Value1 = v1;
        r.Value2 = v2;
        r.Value3 = v3;
        return channel->Command(&r);
    }
    BQWCommand Value(int32_t operation, int32_t command, int32_t v1 = 0) {
        BQWCommand r;
        BQWInitCommand(&r);
        r.Operation = operation;
        r.ValueCommand = command;
        r.Value1 = v1;
        channel->Command(&r);
        return r;
    }
    std::vector<Bytes> Received() {
        std::vector<Bytes> packets;
        for (const VtrLogEntry& entry : deck.CommandLog()) {
            if (entry.received) {
                packets.push_back(Bytes(entry.bytes.begin(), entry.bytes.end() - 1));
            }
        }
        return packets;
    }
    bool Sent(const Bytes& packet) {
        const auto all = Received();
        return std::find(all.begin(), all.end(), packet) != all.end();
    }
    // The channel's frame count of a tape frame, by its label.
    int32_t FramesOf(uint64_t index) {
        const VtrLabel l = deck.LabelOf(index);
        uint8_t bcd[4];
        VtrLabelToBcd(l, false, bcd);
        int32_t frames = 0;
        return BQWTimecodeToFrames(bcd, uint32_t(channel->TimecodeType) | kBcd, &frames);
    }
    int32_t FramesOfLabel(uint32_t h, uint32_t m, uint32_t s, uint32_t f) {
        VtrLabel l;
        l.hours = h, l.minutes = m, l.seconds = s, l.frames = f;
        uint64_t index = 0;
        EXPECT_TRUE(deck.IndexOf(l, &index));
        return FramesOf(index);
    }
    int32_t HeadFrames() { return FramesOf(uint64_t(deck.HeadFrame())); }
    // The channel thread reads the type under the channel lock.
    void SetTimecodeType(int32_t type) {
        BkSectionLock hold(channel->ChannelLock());
        channel->TimecodeType = type;
    }
    // The status thread of the protocol node: status and time every 15 ms.
    void StartPolling(int ms = 15) {
        polling = true;
        poller = std::thread([this, ms] {
            while (polling.load()) {
                Op(kBQWRefreshStatus);
                Op(kBQWRefreshTime);
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            }
        });
    }
    void StopPolling() {
        polling = false;
        if (poller.joinable()) {
            poller.join();
        }
    }
    template <typename F>
    bool WaitFor(F done, int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    bool WaitState(VtrState state, int ms) {
        return WaitFor([&] { return deck.State() == state; }, ms);
    }
    // Speed of the tape in multiples of normal, over a short window (see
    // tapespeed.h).
    double MeasuredSpeed(std::chrono::milliseconds window = std::chrono::milliseconds(400)) {
        return MeasuredTapeSpeed(deck, window);
    }

    std::string folder;
    VtrTapeConfig tape;
    bool bringUp = true;
    VtrDeck deck;
    std::unique_ptr<VtrLine> line;
    std::unique_ptr<LineHost> host;
    std::unique_ptr<CExt422> channel;
    std::atomic<bool> polling{false};
    std::thread poller;
};
