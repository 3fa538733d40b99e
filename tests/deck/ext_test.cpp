// The channel base: its stored settings, its port, and how its thread is
// started and stopped.
#include "deck/ext.h"
#include "deck/tixmlconfig.h"
#include "driver/vtr/vtrdeck.h"
#include "driver/vtr/vtrpty.h"
#include "tests/deck/support/deckstart.h"
#include "tests/deck/support/testchannel.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <pty.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

std::string Select(const std::string& file, const std::string& xpath) {
    const CommandResult r = RunCommand({"xmlstarlet", "sel", "-T", "-t", "-v", xpath, file});
    EXPECT_EQ(r.err, "") << xpath;
    return r.out;
}

void Store(const char* key, const char* name, int32_t value) {
    TiXmlConfig::AccessDword(kConfigProcessStore, key, name, &value, 1);
}

// A pseudo-terminal standing in for COM3.
struct PtyCom3 {
    PtyCom3() {
        char name[256];
        EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        path = name;
        MapComPorts(3, path);
    }
    ~PtyCom3() {
        close(master);
        close(slave);
    }
    std::string Stty() { return RunCommand({"stty", "-F", path, "-a"}).out; }
    int master = -1, slave = -1;
    std::string path;
};

// The process's standard output into a file while the tap lives, which
// can be read meanwhile (gtest's capture is read only once it ends).
class StdoutTap {
public:
    StdoutTap() : m_file(std::tmpfile()) {
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        if (m_file) dup2(fileno(m_file), STDOUT_FILENO);
    }
    ~StdoutTap() {
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        if (m_file) std::fclose(m_file);
    }
    StdoutTap(const StdoutTap&) = delete;
    StdoutTap& operator=(const StdoutTap&) = delete;
    std::string Text() {
        std::fflush(stdout);
        std::string text;
        if (!m_file) return text;
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t n = pread(fileno(m_file), buffer, sizeof buffer, at);
            if (n <= 0) break;
            text.append(buffer, size_t(n));
            at += n;
        }
        return text;
    }

private:
    std::FILE* m_file;
    int m_saved = -1;
};

bool HasWord(const std::string& text, const std::string& word) {
    std::istringstream in(text);
    for (std::string w; in >> w;) {
        if (!w.empty() && w.back() == ';') w.pop_back();
        if (w == word) return true;
    }
    return false;
}

}  // namespace

TEST(DeckChannelBase, OpenReadsTheSettingsAndStoresWhatWasMissing) {
    const std::string folder = FreshDeckStart();
    PtyCom3 pty;
    const char* key = "BQW\\External5";
    Store(key, "ComPort", 3);
    Store(key, "Preroll", 28);
    Store(key, "Postroll", 29);
    Store(key, "Parity", 2);
    Store(key, "PortCurrent", 5);
    Store(key, "PortRecord", 129);
    Store(key, "PortPlay", 1);
    {
        TestExt channel(key);
        EXPECT_EQ(channel.Open(5), 0);
        EXPECT_EQ(channel.Preroll, 150);
        EXPECT_EQ(channel.Postroll, 29);
        EXPECT_EQ(channel.PortCurrent, 1) << "neither the play nor the record word: play";
        EXPECT_EQ(channel.ComPort, 3);
        EXPECT_TRUE(channel.PortOpen());
        // Any parity but none opens the line with odd parity.
        const std::string stty = pty.Stty();
        EXPECT_TRUE(HasWord(stty, "parodd")) << stty;
        EXPECT_TRUE(HasWord(stty, "38400")) << stty;
    }
    TiXmlConfig::Flush(kConfigProcessStore);
    const std::string file = folder + "config.xml";
    const std::string at = "/BrennockConfig/BQW/External5/";
    const struct {
        const char* name;
        const char* value;
    } stored[] = {
        {"Preroll", "150"},        {"Postroll", "29"},         {"PortCurrent", "5"},      {"BaudRate", "38400"},
        {"DataSize", "8"},         {"Parity", "2"},            {"StopBits", "1"},         {"EditOn", "4"},
        {"EditOff", "4"},          {"PlayDelay", "4"},         {"EditPhaseInMs", "0"},    {"EditPhaseInFrames", "0"},
        {"EditPhaseOutMs", "0"},   {"EditPhaseOutFrames", "0"}, {"Phase", "0"},           {"IgnoreVTRSeek", "0"},
        {"SlowNetworkComPort", "0"}, {"ForceTCType", "0"},     {"AllowTCTypeChange", "0"},
    };
    for (const auto& s : stored) {
        EXPECT_EQ(Select(file, at + s.name + "/@Value"), s.value) << s.name;
    }
    // Only what was read with a fall-back is written: the channel words and
    // the network limits stay absent.
    for (const char* absent : {"VideoChannels", "AudioChannels", "InfoChannels", "MaxGetModeMs", "EditPhaseIn"}) {
        EXPECT_EQ(Select(file, "count(" + at + absent + ")"), "0") << absent;
    }
    EXPECT_NE(Select(file, "/BrennockConfig/BQW/Config/Ports/@Value"), "");
}

TEST(DeckChannelBase, SettingsFallBackInTheirOrder) {
    const std::string folder = FreshDeckStart();
    MapComPorts(0, "");
    const struct {
        const char* what;
        std::vector<std::pair<const char*, int32_t>> given;
        int32_t phaseInMs, phaseOutMs, preroll, postroll, portCurrent;
    } cases[] = {
        {"nothing stored", {}, 0, 0, 150, 60, 1},
        {"the new names win", {{"EditPhaseInMs", 3}, {"EditPhaseIn", 5}, {"EditPhase", 7}, {"EditPhaseOutMs", 4}},
         3, 4, 150, 60, 1},
        {"older names", {{"EditPhaseIn", 5}, {"EditPhaseOut", 6}, {"EditPhase", 7}}, 5, 6, 150, 60, 1},
        {"the oldest name", {{"EditPhase", 7}}, 7, 7, 150, 60, 1},
        {"rolls below a second", {{"Preroll", 28}, {"Postroll", 28}}, 0, 0, 150, 60, 1},
        {"rolls of a second", {{"Preroll", 29}, {"Postroll", 29}}, 0, 0, 29, 29, 1},
        {"negative rolls are large", {{"Preroll", -5}}, 0, 0, -5, 60, 1},
        {"port word follows the play word", {{"PortPlay", 7}}, 0, 0, 150, 60, 7},
        {"record word kept", {{"PortCurrent", 129}}, 0, 0, 150, 60, 129},
    };
    int n = 20;
    for (const auto& c : cases) {
        const std::string key = "BQW\\External" + std::to_string(n);
        for (const auto& [name, value] : c.given) {
            Store(key.c_str(), name, value);
        }
        TestExt channel(key.c_str());
        channel.Open(n - 20);
        EXPECT_EQ(channel.EditPhaseInMs, c.phaseInMs) << c.what;
        EXPECT_EQ(channel.EditPhaseOutMs, c.phaseOutMs) << c.what;
        EXPECT_EQ(channel.Preroll, c.preroll) << c.what;
        EXPECT_EQ(channel.Postroll, c.postroll) << c.what;
        EXPECT_EQ(channel.PortCurrent, c.portCurrent) << c.what;
        channel.Close();
        TiXmlConfig::Flush(kConfigProcessStore);
        const std::string at = "/BrennockConfig/BQW/External" + std::to_string(n) + "/";
        EXPECT_EQ(Select(folder + "config.xml", at + "EditPhaseInMs/@Value"), std::to_string(c.phaseInMs)) << c.what;
        EXPECT_EQ(Select(folder + "config.xml", at + "Preroll/@Value"), std::to_string(c.preroll)) << c.what;
        ++n;
    }
}

TEST(DeckChannelBase, ComPortValue) {
    const std::string folder = FreshDeckStart();
    PtyCom3 pty;
    const char* key = "BQW\\External5";
    Store(key, "ComPort", 3);
    TestExt channel(key);
    ASSERT_EQ(channel.Open(5), 0);
    ASSERT_TRUE(channel.PortOpen());

    BQWCommand get;
    BQWInitCommand(&get);
    get.Operation = kBQWGetValue;
    get.ValueCommand = kBQWValueComPort;
    EXPECT_EQ(channel.ValueCmd(&get), 3);
    EXPECT_NE(get.Value2 & (1 << 2), 0) << "COM3 is in the mask";

    // A port that does not open: refused, the old number kept and stored,
    // the port closed.
    BQWCommand set;
    BQWInitCommand(&set);
    set.Operation = kBQWSetValue;
    set.ValueCommand = kBQWValueComPort;
    set.Value1 = 7;
    EXPECT_EQ(channel.ValueCmd(&set), -1);
    EXPECT_EQ(channel.ComPort, 3);
    EXPECT_FALSE(channel.PortOpen());
    TiXmlConfig::Flush(kConfigProcessStore);
    EXPECT_EQ(Select(folder + "config.xml", "/BrennockConfig/BQW/External5/ComPort/@Value"), "3");

    set.Value1 = 3;
    EXPECT_EQ(channel.ValueCmd(&set), 0);
    EXPECT_TRUE(channel.PortOpen());

    // Port 0 without host callbacks is COM1; switching away from an open
    // COM port closes it (the leak checker sees one left open).
    MapComPorts(1, pty.path);
    set.Value1 = 0;
    EXPECT_EQ(channel.ValueCmd(&set), 0);
    EXPECT_EQ(channel.ComPort, 1);
    EXPECT_TRUE(channel.PortOpen());
}

TEST(DeckChannelBase, CloseWakesTheThreadAndWaitsForIt) {
    FreshDeckStart();
    MapComPorts(0, "");
    VtrDeck deck;
    VtrLine line(deck);
    LineHost host(line);
    TestExt channel;
    EXPECT_EQ(channel.Close(), 0) << "before Open: nothing to stop";
    host.Install(channel);
    Store("BQW\\External5", "ComPort", 0);
    ASSERT_EQ(channel.Open(5), 0);
    ASSERT_TRUE(channel.ThreadRunning());

    // A deck seek whose deck sits still far from its target: the step
    // sleeps 225 ms before it looks again.
    channel.Place(0, 1, 0);
    ExtOperation seek;
    seek.code = kExtOpSeek;
    seek.targetA = seek.targetB = 1000;
    seek.count = 0;
    ASSERT_EQ(channel.StartChain(&seek, 1), 0);
    // Time for the thread to reach its nap, which nothing outside shows: a
    // Close before it ends the thread at once too, so the time only makes
    // the nap the likelier case.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const auto start = Clock::now();
    EXPECT_EQ(channel.Close(), 0);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_LT(took, 100) << "the sleep ends on the stop request";
    EXPECT_FALSE(channel.ThreadRunning());
    EXPECT_EQ(channel.Close(), 0) << "a second Close does nothing";

    EXPECT_TRUE(channel.CurrentOperation(nullptr)) << "Close keeps the chain";

    // Open again starts a new thread, which picks the chain up and runs it
    // to its end (the deck never reaches the target: the seek gives up).
    // How far it got by the time Open returns depends on the machine.
    ASSERT_EQ(channel.Open(5), 0);
    EXPECT_TRUE(channel.ThreadRunning());
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = !channel.CurrentOperation(nullptr);
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended) << "the new thread did not run the kept chain to its end within 5 s";
}

TEST(DeckChannelBase, ThreadWaitsForThePort) {
    FreshDeckStart();
    MapComPorts(0, "");
    TestExt channel;
    ExtOperation seek;
    seek.code = kExtOpSeek;
    seek.targetA = seek.targetB = 10;
    channel.StartChain(&seek, 1);
    size_t waits = 0;
    int64_t tookMs = 0;
    std::string out;
    {
        StdoutTap tap;
        const auto opened = Clock::now();
        EXPECT_EQ(channel.Open(5), 1) << "no port";
        // Four of the thread's waits for the port.
        const auto end = opened + std::chrono::seconds(10);
        for (;;) {
            out = tap.Text();
            waits = 0;
            for (size_t at = out.find("extthwait\n"); at != std::string::npos; at = out.find("extthwait\n", at + 1)) {
                ++waits;
            }
            if (waits >= 4 || Clock::now() > end) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - opened).count();
        channel.Close();
    }
    ASSERT_GE(waits, 4u) << out;
    // A nap of 75 ms after each, never shorter (a loaded machine only
    // makes them longer): four waits span three naps.
    EXPECT_GE(tookMs, 3 * 75 - 5) << waits << " waits";
    EXPECT_TRUE(channel.Calls().empty()) << "no record is touched";
    ExtOperation still;
    ASSERT_TRUE(channel.CurrentOperation(&still));
    EXPECT_EQ(still.code, kExtOpSeek);
}
