// Every value command, answered as the callers and the deck have always
// seen it: each get, set and test of every number the dispatch knows (and
// a few it does not) runs on three channels, and the record that comes back,
// the answer and the packets the deck received are compared line by line
// with the table kept in tests/deck/data/values.txt. Setting
// MERROW_WRITE_VALUE_TABLE=1 writes the table afresh from the code as it
// stands (for a change that means to alter an answer).
//
// The channels: a probe that overrides every operation and writes back what
// it was given (so the table shows how each form lays the record out), the
// value interface's own values, and the 9-pin channel on the simulated deck.
#include "deck/bqwBaseClass/bqwsettings.h"
#include "deck/tixmlconfig.h"
#include "tests/deck/support/vtr422rig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The numbers the dispatch knows, with a few around and between them.
std::vector<int32_t> ValueNumbers() {
    const struct {
        int32_t first, last;
    } ranges[] = {
        {-65537, -65537}, {-1, 0}, {1, 35}, {89, 98}, {100, 110}, {149, 157}, {199, 231}, {299, 313},
        {399, 418}, {499, 509}, {599, 613}, {699, 740}, {899, 917}, {999, 1031}, {2999, 3010},
        {9999, 10006}, {19999, 20001}, {49999, 50012}, {59999, 60005}, {63999, 64006}, {64249, 64266},
        {65535, 65546}, {99999, 100007}, {899999, 900007}, {999999, 1000009}, {1099999, 1100021},
        {2147418113, 2147418115},
    };
    std::vector<int32_t> numbers;
    for (const auto& r : ranges) {
        for (int64_t n = r.first; n <= r.last; ++n) {
            numbers.push_back(int32_t(n));
        }
    }
    return numbers;
}

// Values whose answer is a time on the core's clock or the log's: the line
// shows whether one came, not which.
bool ClockValue(int32_t command) {
    return command == 1014 || command == 1015 || command == 65540 || command == 65543 ||
           (command >= 10002 && command <= 10005);
}

uint32_t TextHash(const char* text, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) {
        h = (h ^ uint8_t(text[i])) * 16777619u;
    }
    return h;
}

// The record a caller fills: distinct words, a clip name and a second text.
BQWCommand CallerRecord(int32_t operation, int32_t command) {
    BQWCommand r;
    BQWInitCommand(&r);
    r.Operation = operation;
    r.ValueCommand = command;
    r.Value1 = 2;
    r.Value2 = 3;
    r.Value3 = 5;
    r.Param1 = 7;
    r.Param2 = 11;
    r.Param3 = 13;
    r.speed = 17;
    r.reserved = 19;
    r.flags = 0x200 | 0x40000;
    std::strcpy(r.text, "CLIP0001");
    std::strcpy(r.text + kBQWSecondTextOffset, "second");
    return r;
}

std::string Line(const char* channel, int32_t operation, int32_t command, int answer, const BQWCommand& r) {
    const bool clock = ClockValue(command);
    const bool stored = command >= kBQWValueStoredFirst && command <= kBQWValueStoredLast;
    char line[400];
    std::snprintf(line, sizeof line,
                  "%s op %d cmd %d -> %s V %s %s %d P %d %d %d flags %x rw %d sw %d vc %s size %d text %08x",
                  channel, operation, command, clock ? (answer != 0 ? "clock" : "0") : std::to_string(answer).c_str(),
                  clock ? (r.Value1 != 0 ? "clock" : "0") : std::to_string(r.Value1).c_str(),
                  command == 1014 && r.Value2 != 3 ? "clock" : std::to_string(r.Value2).c_str(), r.Value3,
                  r.Param1, r.Param2, r.Param3, r.flags, r.reserved, r.speed,
                  stored && r.ValueCommand != -1 && r.ValueCommand != command ? "clock"
                                                                               : std::to_string(r.ValueCommand).c_str(),
                  r.size, TextHash(r.text, sizeof r.text));
    return line;
}

// Overrides every operation: answers a mark of what it was given and
// writes distinct words to the outputs, so the line shows each form.
class ProbeChannel : public CBQWSettings {
protected:
    int ValueGet(int32_t command, BQWValueArgs& args) override { return Probe(command, args, 1); }
    int ValueSet(int32_t command, BQWValueArgs& args) override { return Probe(command, args, 2); }
    int UnknownGet(BQWCommand* r) override { return r->Value3 + 1000; }
    int UnknownSet(BQWCommand* r) override { return r->Value3 + 2000; }
    int BeforeClipSet(int32_t* value2) override {
        *value2 += 100;
        return 0;
    }

private:
    static int Probe(int32_t command, BQWValueArgs& args, int kind) {
        uint32_t mark = uint32_t(kind) * 7919u + uint32_t(command);
        for (int i = 0; i < args.inCount; ++i) {
            mark = mark * 31u + uint32_t(args.in[i]);
        }
        mark = mark * 31u + uint32_t(args.outCount);
        if (args.text && args.record) {
            mark = mark * 31u + uint32_t(args.text - args.record->text) + uint32_t(args.textSize) * 1009u;
            mark = mark * 31u + TextHash(args.text, std::strlen(args.text));
        }
        for (int i = 0; i < args.outCount; ++i) {
            if (args.out[i]) {
                *args.out[i] = 40 + i;
            }
        }
        return int(mark % 100000u) + 10;
    }
};

class PlainChannel : public CBQWSettings {};

std::string TablePath() { return std::string(MERROW_SOURCE_DIR) + "/tests/deck/data/values.txt"; }

void CompareWithTable(const std::vector<std::string>& lines, const std::string& part) {
    const std::string path = TablePath();
    if (const char* write = std::getenv("MERROW_WRITE_VALUE_TABLE"); write && std::strcmp(write, "1") == 0) {
        std::vector<std::string> kept;
        {
            std::ifstream in(path);
            for (std::string line; std::getline(in, line);) {
                if (line.rfind(part + " ", 0) != 0) {
                    kept.push_back(line);
                }
            }
        }
        std::ofstream out(path);
        for (const std::string& line : kept) out << line << "\n";
        for (const std::string& line : lines) out << line << "\n";
        return;
    }
    std::vector<std::string> expected;
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << path;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(part + " ", 0) == 0) {
            expected.push_back(line);
        }
    }
    ASSERT_EQ(lines.size(), expected.size()) << part;
    int differing = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != expected[i] && ++differing <= 20) {
            ADD_FAILURE() << "was: " << expected[i] << "\n now: " << lines[i];
        }
    }
    EXPECT_EQ(differing, 0) << part;
}

const int32_t kOperations[] = {kBQWGetValue, kBQWTestValue, kBQWSetValue};

template <class Channel>
std::vector<std::string> RunAll(const char* name) {
    std::vector<std::string> lines;
    Channel channel;
    for (const int32_t command : ValueNumbers()) {
        for (const int32_t operation : kOperations) {
            BQWCommand r = CallerRecord(operation, command);
            const int answer = channel.ValueCmd(&r);
            lines.push_back(Line(name, operation, command, answer, r));
        }
    }
    return lines;
}

}  // namespace

TEST(DeckValueTable, Probe) {
    FreshDeckStart();
    CompareWithTable(RunAll<ProbeChannel>("probe"), "probe");
}

TEST(DeckValueTable, ValueInterface) {
    FreshDeckStart();
    CompareWithTable(RunAll<PlainChannel>("base"), "base");
}

// Values that would take the channel off its line or wait on the user are
// left out: the port (1016).
// The simulated VTR's rig under a suite name of this file's own.
class VtrValueTable : public Vtr422 {};

TEST_F(VtrValueTable, ValueTable) {
    std::vector<std::string> lines;
    for (const int32_t command : ValueNumbers()) {
        if (command == kBQWValueComPort) {
            continue;
        }
        for (const int32_t operation : kOperations) {
            deck.ClearLogs();
            BQWCommand r = CallerRecord(operation, command);
            const int answer = channel->Command(&r);
            std::string line = Line("vtr", operation, command, answer, r);
            for (const Bytes& packet : Received()) {
                // The status and time the channel thread or a value reads
                // for itself are not what the value sends.
                if (!packet.empty() && (packet[0] & 0xF0) == 0x60 && packet.size() >= 2 &&
                    (packet[1] == 0x20 || packet[1] == 0x0C)) {
                    continue;
                }
                line += " |";
                for (const uint8_t b : packet) {
                    char hex[4];
                    std::snprintf(hex, sizeof hex, " %02X", b);
                    line += hex;
                }
            }
            lines.push_back(line);
        }
    }
    CompareWithTable(lines, "vtr");
}
