// The deck core's plain functions: the channel table, channels opened from
// the settings, the error codes, and closing a channel that is in use.
#include "deck/bklog.h"
#include "deck/extinterface.h"
#include "deck/extserial.h"
#include "deck/tixmlconfig.h"
#include "driver/vtr/vtrdeck.h"
#include "driver/vtr/vtrline.h"
#include "tests/deck/support/deckstart.h"
#include "tests/deck/support/testchannel.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <pty.h>
#include <thread>
#include <unistd.h>

namespace {

// Checks the deck core through its plain Ext functions, with a channel table that every test
// starts and ends by resetting. A factory that makes TestExt channels stands behind ExtInit,
// ExtOpen and ExtCreate. Commands go in as BQWCommand records by channel index, and the tests
// judge them by return code, by the bytes a simulated deck received, by the log, or by the
// settings file read back from disk. That table and its factory are shared by the whole process,
// so the order of create, command, close and quit within a test matters.
CExt* MakeTestChannel(const char* key) { return new TestExt(key); }

class ExtInterface : public ::testing::Test {
protected:
    void SetUp() override {
        folder = FreshDeckStart();
        ExtResetForTests();
        MapComPorts(0, "");
        ExtSetChannelFactory(MakeTestChannel);
    }
    void TearDown() override { ExtResetForTests(); }

    // Joins the bytes of all received packets in order, so packet borders are lost. Comparing the
    // result with one packet also proves that nothing else arrived.
    std::vector<uint8_t> Received(VtrDeck& deck) {
        std::vector<uint8_t> bytes;
        for (const VtrLogEntry& entry : deck.CommandLog()) {
            if (entry.received) bytes.insert(bytes.end(), entry.bytes.begin(), entry.bytes.end());
        }
        return bytes;
    }
    // The record is initialised first and the two fields are set after it, so the initialisation
    // cannot undo them.
    static BQWCommand Record(int32_t operation, int32_t value = 0) {
        BQWCommand record;
        BQWInitCommand(&record);
        record.Operation = operation;
        record.ValueCommand = value;
        return record;
    }
    // Looks for the text inside one log entry at a time; a text spread over two entries is not
    // found.
    bool Traced(const std::string& text) {
        for (const std::string& t : LogTexts()) {
            if (t.find(text) != std::string::npos) return true;
        }
        return false;
    }

    std::string folder;
};

TEST_F(ExtInterface, InitOpensTheChannelsMarkedToStart) {
    int master = -1, slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    MapComPorts(4, name);
    // The settings must be on disk before xmlstarlet edits the file in place behind the process's
    // back.
    TiXmlConfig::Flush(kConfigProcessStore);
    const std::string file = folder + "config.xml";
    // Channel 2 starts by itself; 3 has a port but no start mark; 7 a start
    // mark but no port.
    const auto key = [](const char* name, const std::vector<std::pair<const char*, const char*>>& values) {
        // Edits are applied in the order given, so the element has to be added before its Type
        // attribute can be attached to it.
        std::vector<std::string> args = {"xmlstarlet", "ed", "-L", "-s", "/BrennockConfig/BQW", "-t", "elem", "-n", name,
                                         "-i", std::string("/BrennockConfig/BQW/") + name, "-t", "attr", "-n", "Type",
                                         "-v", "0"};
        for (const auto& [value, text] : values) {
            const std::string at = std::string("/BrennockConfig/BQW/") + name;
            // Each value takes three edits: the element, its Value and its Type. ComPort with "4"
            // under External2 becomes an element ComPort with Value="4" and Type="2".
            for (const std::string& a : {std::string("-s"), at, std::string("-t"), std::string("elem"),
                                         std::string("-n"), std::string(value), std::string("-i"),
                                         at + "/" + value, std::string("-t"), std::string("attr"), std::string("-n"),
                                         std::string("Value"), std::string("-v"), std::string(text), std::string("-i"),
                                         at + "/" + value, std::string("-t"), std::string("attr"), std::string("-n"),
                                         std::string("Type"), std::string("-v"), std::string("2")}) {
                args.push_back(a);
            }
        }
        return args;
    };
    // The loop variable is a copy because the elements of a braced list are const, and the file
    // name still has to go on the end of the arguments.
    for (auto args : {key("External2", {{"ComPort", "4"}, {"AutoStart", "1"}}), key("External3", {{"ComPort", "4"}}),
                      key("External7", {{"AutoStart", "1"}})}) {
        args.push_back(file);
        const CommandResult edit = RunCommand(args);
        ASSERT_EQ(edit.exitCode, 0) << edit.err;
    }
    // With its port removed here, channel 0 has to be given one by ExtOpen(0) further down; the
    // "0" read back there is then not a leftover.
    const CommandResult drop =
        RunCommand({"xmlstarlet", "ed", "-L", "-d", "/BrennockConfig/BQW/External0/ComPort", file});
    ASSERT_EQ(drop.exitCode, 0) << drop.err;
    RestartDeck();

    EXPECT_EQ(ExtInit(), 0);
    CExt* opened = ExtChannel(2);
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->PortOpen());
    EXPECT_STREQ(opened->KeyPath(), "BQW\\External2");
    EXPECT_EQ(ExtChannel(3), nullptr);
    EXPECT_EQ(ExtChannel(7), nullptr);
    EXPECT_EQ(ExtInit(), 0) << "once per process";
    EXPECT_EQ(ExtChannel(2), opened);

    // Nothing answers on the pseudo-terminal's master side, so the result only has to show that
    // the channel was found, not that the deck replied.
    BQWCommand clock = Record(kBQWGetValue, kBQWValueClock);
    EXPECT_NE(ExtCommand(2, &clock), kExtNoChannel);
    EXPECT_EQ(clock.flags & kBQWFlagValue1, kBQWFlagValue1);

    EXPECT_EQ(ExtOpen(9), -1) << "no port stored for channel 9";
    EXPECT_EQ(ExtOpen(64), -1);
    // ExtOpen answers with the channel's index on success, and does so again for a channel that is
    // already open.
    EXPECT_EQ(ExtOpen(2), 2) << "already open";
    TiXmlConfig::Flush(kConfigProcessStore);
    EXPECT_EQ(RunCommand({"xmlstarlet", "sel", "-T", "-t", "-v", "/BrennockConfig/BQW/Config/ShiftPALOneFrame/@Value",
                          file})
                  .out,
              "0");
    // A failed open must leave no trace in the settings: channel 9 gets no element of its own.
    EXPECT_EQ(RunCommand({"xmlstarlet", "sel", "-T", "-t", "-v", "count(/BrennockConfig/BQW/External9)", file}).out,
              "0");
    // Channel 0 without a port is given the host's port 0 and stored so;
    // without host callbacks it tries COM1, which is not there.
    EXPECT_EQ(ExtOpen(0), -1);
    EXPECT_EQ(ExtChannel(0), nullptr);
    TiXmlConfig::Flush(kConfigProcessStore);
    // The port is stored even though the open itself failed.
    EXPECT_EQ(RunCommand({"xmlstarlet", "sel", "-T", "-t", "-v", "/BrennockConfig/BQW/External0/ComPort/@Value", file})
                  .out,
              "0");
    EXPECT_EQ(ExtClose(2), 0u);
    close(master);
    close(slave);
}

TEST_F(ExtInterface, ErrorCodes) {
    const struct {
        const char* what;
        int index;
        uint32_t code;
    } cases[] = {
        {"index 64", 64, kExtBadIndex},
        {"negative index", -1, kExtBadIndex},
        {"empty entry", 5, kExtNoChannel},
    };
    for (const auto& c : cases) {
        BQWCommand record = Record(kBQWPlay);
        EXPECT_EQ(ExtCommand(c.index, &record), c.code) << c.what;
        EXPECT_EQ(ExtClose(c.index), c.code) << c.what;
        // The longest text is 9 characters, 8 hex digits, a bracket and the closing zero, 19 bytes
        // in all, so 32 are enough.
        char trace[32];
        std::snprintf(trace, sizeof trace, "bqwExt(0x%X)", c.code);
        EXPECT_TRUE(Traced(trace)) << c.what;
    }
    // A missing callback creates nothing.
    VtrDeck deck;
    VtrLine line(deck);
    LineHost host(line);
    // Each pass leaves out exactly one callback and passes the other four, so a refusal can only
    // come from the one missing.
    for (int missing = 0; missing < 5; ++missing) {
        EXPECT_EQ(ExtCreate(&host, missing == 0 ? nullptr : LineHost::Open, missing == 1 ? nullptr : LineHost::Close,
                            missing == 2 ? nullptr : LineHost::Flush, missing == 3 ? nullptr : LineHost::Read,
                            missing == 4 ? nullptr : LineHost::Write),
                  -1)
            << missing;
        EXPECT_EQ(ExtChannel(0), nullptr);
    }
    // All five callbacks are given this time, which leaves the absent factory as the only reason
    // to fail.
    ExtSetChannelFactory(nullptr);
    EXPECT_EQ(ExtCreate(&host, LineHost::Open, LineHost::Close, LineHost::Flush, LineHost::Read, LineHost::Write), -1)
        << "no channel class";
}

// A second host takes the one channel over: its bytes go to the new host.
TEST_F(ExtInterface, SecondCreateReplacesTheHost) {
    VtrDeck first, second;
    first.InsertTape(VtrTapeConfig());
    second.InsertTape(VtrTapeConfig());
    VtrLine firstLine(first), secondLine(second);
    LineHost firstHost(firstLine, 50), secondHost(secondLine, 50);
    ASSERT_EQ(ExtCreate(&firstHost, LineHost::Open, LineHost::Close, LineHost::Flush, LineHost::Read, LineHost::Write),
              0);
    CExt* channel = ExtChannel(0);
    ASSERT_NE(channel, nullptr);
    BQWCommand play = Record(kBQWPlay);
    EXPECT_EQ(ExtCommand(0, &play), 0u);
    ASSERT_EQ(ExtCreate(&secondHost, LineHost::Open, LineHost::Close, LineHost::Flush, LineHost::Read,
                        LineHost::Write),
              0);
    EXPECT_EQ(ExtChannel(0), channel) << "the same channel";
    // Drops the packet of the first play, so that an empty log afterwards speaks for the second
    // play alone.
    first.ClearLogs();
    EXPECT_EQ(ExtCommand(0, &play), 0u);
    EXPECT_TRUE(Received(first).empty());
    // The last byte is the checksum, the sum of those before it: 0x20 + 0x01 = 0x21. The second
    // deck's log was never cleared, so the takeover itself sent it nothing.
    EXPECT_EQ(Received(second), (std::vector<uint8_t>{0x20, 0x01, 0x21}));
    EXPECT_EQ(ExtQuit(), 0);
    EXPECT_EQ(ExtChannel(0), nullptr);
    // Quit closes the host that holds the channel at that moment, and does so once.
    EXPECT_EQ(secondHost.closes, 1);
    // After Quit a new channel is made.
    EXPECT_EQ(ExtCreate(&firstHost, LineHost::Open, LineHost::Close, LineHost::Flush, LineHost::Read, LineHost::Write),
              0);
    EXPECT_NE(ExtChannel(0), nullptr);
}

// Closing while other threads send commands: Close waits for the commands
// on the channel, and later commands find the entry empty.
TEST_F(ExtInterface, CloseWhileCommandsRun) {
    VtrDeck deck;
    deck.InsertTape(VtrTapeConfig());
    VtrLine line(deck);
    LineHost host(line, 50);
    ASSERT_EQ(ExtCreate(&host, LineHost::Open, LineHost::Close, LineHost::Flush, LineHost::Read, LineHost::Write), 0);
    std::atomic<int> done{0};
    // Only kExtNoChannel ends the loop. Any other result, an error included, counts as a command
    // done.
    const auto send = [&](int32_t operation, int32_t value) {
        for (;;) {
            // A fresh record for every command, since ExtCommand writes into the one it is given.
            BQWCommand record = Record(operation, value);
            if (ExtCommand(0, &record) == kExtNoChannel) return;
            ++done;
        }
    };
    std::thread player(send, kBQWPlay, 0);
    std::thread asker(send, kBQWGetValue, kBQWValueClock);
    // Commands running on the channel when it closes.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (done.load() <= 10 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Both threads are still sending here. Emptying the entry is what lets them finish, so the
    // joins have to come after the close.
    EXPECT_EQ(ExtClose(0), 0u);
    player.join();
    asker.join();
    EXPECT_GT(done.load(), 10);
    EXPECT_EQ(ExtChannel(0), nullptr);
}

}  // namespace
