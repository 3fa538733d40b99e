// The value interface: how a value command's record is laid out for the
// channel's operation, what comes back, and the values the base keeps.
#include "deck/bqwBaseClass/bqwsettings.h"
#include "deck/tixmlconfig.h"
#include "tests/deck/support/deckstart.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// A channel class with a few values of its own: the set of 1, the gets of
// 7 and 705, and the folder of 1004, which writes text of its own.
class ValueChannel : public CBQWSettings {
public:
    int calls = 0;
    int32_t setOne = 0;

protected:
    int ValueGet(int32_t command, BQWValueArgs& args) override {
        // Lets a case show that the base answered by itself, as the set of 1028 must.
        ++calls;
        switch (command) {
        // Writes 3 but returns 1, so the written word and the returned answer can be told apart.
        case 7:
            *args.out[0] = 3;
            return 1;
        case 705:
            *args.out[0] = 99;
            return 25;
        case kBQWValueFolder:
            // The base must replace this text with the folder it keeps, and the 5 must not become
            // the answer either, which is 1.
            std::strcpy(args.text, "written by the channel");
            return 5;
        // Everything else goes to the base class, which keeps the folder, the rectangles, the
        // texts and the stored records.
        default: return CBQWSettings::ValueGet(command, args);
        }
    }
    int ValueSet(int32_t command, BQWValueArgs& args) override {
        ++calls;
        if (command == 1) {
            setOne = args.in[0];
            // An answer of its own, so the set of 5 can be seen to end up here.
            return 11;
        }
        return CBQWSettings::ValueSet(command, args);
    }
};

// Builds a record whose fields hold recognisable contents before the call. Afterwards a cleared
// word, a filled word and an untouched word can be told apart.
BQWCommand Value(int32_t operation, int32_t command) {
    BQWCommand r;
    // Has to come first, as the fields set below would otherwise be overwritten by the initial
    // values.
    BQWInitCommand(&r);
    r.Operation = operation;
    r.ValueCommand = command;
    r.Value1 = r.Value2 = r.Value3 = 0x55;
    // Together 0x280. The catch-all case must return these flags unchanged, while a get of a value
    // nobody has must clear them to 0.
    r.flags = 0x80 | 0x200;
    std::strcpy(r.text, "caller");
    return r;
}

}  // namespace

// Each row sends one command to a channel of its own. The optional "before" prepares the channel,
// "fill" changes the record, and "check" looks at the record and the channel after the answer has
// been compared.
TEST(DeckValues, Dispatch) {
    FreshDeckStart();
    const struct {
        const char* what;
        std::function<void(ValueChannel&)> before;
        int32_t operation, command;
        std::function<void(BQWCommand&)> fill;
        int answer;
        std::function<void(const BQWCommand&, ValueChannel&)> check;
    } cases[] = {
        {"get of a value nobody has: cleared", {}, kBQWGetValue, 12, {}, -1,
         [](const BQWCommand& r, ValueChannel&) {
             EXPECT_EQ(r.flags, 0u);
             EXPECT_EQ(r.Value2, -1);
             EXPECT_EQ(r.Value3, -1);
             EXPECT_EQ(r.text[0], '\0');
         }},
        {"test of a supported value", {}, kBQWTestValue, 7, {}, 1, {}},
        {"test of a value nobody has", {}, kBQWTestValue, 12, {}, 0, {}},
        {"set of 1028 calls nothing", {}, kBQWSetValue, 1028, {}, -1,
         [](const BQWCommand&, ValueChannel& c) { EXPECT_EQ(c.calls, 0); }},
        {"get of 705: one value in all three", {}, kBQWGetValue, 705, {}, 25,
         [](const BQWCommand& r, ValueChannel&) {
             EXPECT_EQ(r.Value2, 25);
             EXPECT_EQ(r.Value3, 25);
         }},
        {"get of 705 with the single-value flag: the operation's own word",
         [](ValueChannel& c) {
             // The flag is kept by the channel, not sent with the get, so it takes a separate set
             // command first.
             BQWCommand flag = Value(kBQWSetValue, kBQWValueSingleValue);
             flag.Value1 = 1;
             c.ValueCmd(&flag);
         },
         kBQWGetValue, 705, {}, 25,
         [](const BQWCommand& r, ValueChannel&) {
             EXPECT_EQ(r.Value2, 99);
             EXPECT_EQ(r.flags, uint32_t(kBQWFlagValue1 | kBQWFlagValue2));
         }},
        {"folder set: trimmed and ended with a backslash", {}, kBQWSetValue, kBQWValueFolder,
         [](BQWCommand& r) { std::strcpy(r.text, "D:\\clips  "); }, 0,
         [](const BQWCommand& r, ValueChannel& c) {
             // The trimmed text goes to both places: the two trailing spaces are gone and a
             // backslash is added, in the channel and in the caller's record.
             EXPECT_STREQ(c.FolderText(), "D:\\clips\\");
             EXPECT_STREQ(r.text, "D:\\clips\\");
         }},
        {"folder get: the kept folder whatever the channel wrote",
         [](ValueChannel& c) {
             BQWCommand set = Value(kBQWSetValue, kBQWValueFolder);
             std::strcpy(set.text, "D:\\clips");
             c.ValueCmd(&set);
         },
         kBQWGetValue, kBQWValueFolder, {}, 1,
         [](const BQWCommand& r, ValueChannel&) { EXPECT_STREQ(r.text, "D:\\clips\\"); }},
        {"folder that does not fit: refused, the old one kept", {}, kBQWSetValue, kBQWValueFolder,
         [](BQWCommand& r) { std::memset(r.text, 'f', 259), r.text[259] = '\0'; }, -1,
         [](const BQWCommand&, ValueChannel& c) { EXPECT_STREQ(c.FolderText(), ""); }},
        {"empty text", {}, kBQWGetValue, kBQWValueEmptyText, {}, 1,
         [](const BQWCommand& r, ValueChannel&) { EXPECT_EQ(r.text[0], '\0'); }},
        {"size 0 comes back as a record's size", {}, kBQWGetValue, 1015, [](BQWCommand& r) { r.size = 0; },
         INT32_MIN, [](const BQWCommand& r, ValueChannel&) { EXPECT_EQ(r.size, 1116); }},
        {"a number nobody names: catch-all, no clean-up", {}, kBQWGetValue, 40, {}, -1,
         [](const BQWCommand& r, ValueChannel&) {
             // The words still hold what Value() put there, although the answer is -1. This is why
             // command 40 is left out of the comparison of answer and Value1 at the end.
             EXPECT_EQ(r.Value1, 0x55);
             EXPECT_EQ(r.Value2, 0x55);
             EXPECT_EQ(r.flags, 0x280u);
         }},
        {"parameters kept with flag 0x20", {}, kBQWGetValue, 12,
         [](BQWCommand& r) {
             r.flags |= kBQWFlagKeepParams;
             r.Param1 = r.Param2 = r.Param3 = 9;
         },
         -1, [](const BQWCommand& r, ValueChannel&) { EXPECT_EQ(r.Param3, 9); }},
        {"parameters cleared without it", {}, kBQWSetValue, 21, [](BQWCommand& r) { r.Param2 = 9; }, 0,
         [](const BQWCommand& r, ValueChannel&) { EXPECT_EQ(r.Param2, -1); }},
        {"set of 5 reaches the set of 1 through 3", {}, kBQWSetValue, 5, [](BQWCommand& r) { r.Value1 = 42; }, 11,
         [](const BQWCommand&, ValueChannel& c) { EXPECT_EQ(c.setOne, 42); }},
        {"flag 1010 set to 2 is stored as 0", {}, kBQWSetValue, kBQWValueSelectFlag,
         [](BQWCommand& r) { r.Value1 = 2; }, 1,
         [](const BQWCommand&, ValueChannel& c) {
             // The set itself answered 1, so only reading the flag back shows that the 2 was
             // stored as 0.
             BQWCommand get = Value(kBQWGetValue, kBQWValueSelectFlag);
             EXPECT_EQ(c.ValueCmd(&get), 0);
         }},
        {"stored record 3003", {}, kBQWSetValue, 3003,
         [](BQWCommand& r) {
             r.Value1 = 7;
             r.Value2 = 8;
             r.Param1 = 4;
             // Without this flag Param1 would be cleared on the way in, as the case for 21 shows,
             // and the 4 could not be stored. The reading record needs the flag as well.
             r.flags |= kBQWFlagKeepParams;
             std::strcpy(r.text, "kept");
         },
         7,
         [](const BQWCommand&, ValueChannel& c) {
             BQWCommand get = Value(kBQWGetValue, 3003);
             get.flags |= kBQWFlagKeepParams;
             EXPECT_EQ(c.ValueCmd(&get), 7);
             EXPECT_EQ(get.Value2, 8);
             EXPECT_EQ(get.Param1, 4);
             EXPECT_STREQ(get.text, "kept");
             // A number that was never stored is told from a stored 0 by ValueCommand, which comes
             // back as -1.
             BQWCommand never = Value(kBQWGetValue, 3004);
             EXPECT_EQ(c.ValueCmd(&never), 0);
             EXPECT_EQ(never.ValueCommand, -1);
         }},
        {"rectangle set, then read back", {}, kBQWSetValue, kBQWValueRectA,
         [](BQWCommand& r) {
             // The words have another order in a set than in a get. The set of 5, 101, 10, 20 is
             // read back as 4, 10, 100, 20: the middle two change places, and the odd 5 and 101
             // come back as the even 4 and 100.
             r.Value1 = 5;
             r.Value2 = 101;
             r.Value3 = 10;
             r.speed = 20;
         },
         1,
         [](const BQWCommand&, ValueChannel& c) {
             BQWCommand get = Value(kBQWGetValue, kBQWValueRectA);
             // A nonzero word asks for its part of the rectangle. The record below sets Value2 to
             // 0 and must get it back as 0, not as 10.
             get.Value2 = get.Value3 = get.speed = 1;
             EXPECT_EQ(c.ValueCmd(&get), 4);
             EXPECT_EQ(get.Value2, 10);
             EXPECT_EQ(get.Value3, 100);
             EXPECT_EQ(get.speed, 20);
             BQWCommand some = Value(kBQWGetValue, kBQWValueRectA);
             some.Value2 = 0;
             c.ValueCmd(&some);
             EXPECT_EQ(some.Value2, 0) << "only the words asked for";
         }},
        {"text that fits its member", {}, kBQWSetValue, kBQWValueText,
         [](BQWCommand& r) {
             // The set takes its text from the second text position, but the get of this value
             // returns it at the start of the text field, where strlen counts it below.
             std::memset(r.text + kBQWSecondTextOffset, 't', 259);
             r.text[kBQWSecondTextOffset + 259] = '\0';
         },
         1,
         [](const BQWCommand&, ValueChannel& c) {
             BQWCommand get = Value(kBQWGetValue, kBQWValueText);
             EXPECT_EQ(c.ValueCmd(&get), 1);
             EXPECT_EQ(std::strlen(get.text), 259u);
         }},
        {"text too long for its member: refused, not cut", {}, kBQWSetValue, kBQWValueTextD,
         [](BQWCommand& r) {
             std::memset(r.text + kBQWSecondTextOffset, 't', 600);
             r.text[kBQWSecondTextOffset + 600] = '\0';
         },
         -1,
         [](const BQWCommand&, ValueChannel& c) {
             BQWCommand get = Value(kBQWGetValue, kBQWValueTextD);
             c.ValueCmd(&get);
             // The channel is new, so an empty text shows that no part of the 600 characters was
             // kept.
             EXPECT_STREQ(get.text + kBQWSecondTextOffset, "");
         }},
        {"constant get", {}, kBQWGetValue, 65539, {}, 0x3FFFFFFF, {}},
        {"get of 32 writes 0, its answer dropped", {}, kBQWGetValue, 32, [](BQWCommand& r) { r.Value1 = 3; }, 0, {}},
        {"get of 30 drops its answer", {}, kBQWGetValue, 30, [](BQWCommand& r) { r.Value1 = 3; }, 3, {}},
        {"default get of 905 clears both words", {}, kBQWTestValue, 905, {}, 0,
         [](const BQWCommand& r, ValueChannel&) {
             EXPECT_EQ(r.Value2, 0) << "single-value copy of the answer";
         }},
    };
    for (const auto& c : cases) {
        // A new channel for each row, so that a folder, flag or record kept by one row cannot
        // reach the next.
        ValueChannel channel;
        if (c.before) c.before(channel);
        // Commands sent by "before" are not counted; "calls" covers the tested command alone.
        channel.calls = 0;
        BQWCommand r = Value(c.operation, c.command);
        if (c.fill) c.fill(r);
        const int answer = channel.ValueCmd(&r);
        // INT32_MIN in the table means that the row does not care about the answer.
        if (c.answer != INT32_MIN) {
            EXPECT_EQ(answer, c.answer) << c.what;
        }
        if (c.command != 40) {
            // The answer is also written into Value1 of the record, so callers may read it from
            // either place.
            EXPECT_EQ(answer, r.Value1) << c.what;
        }
        if (c.check) {
            SCOPED_TRACE(c.what);
            c.check(r, channel);
        }
    }
}

// Setting the number of internal channels must also switch on each channel up to that number, and
// both must reach the config file.
TEST(DeckValues, InternalChannelCount) {
    const std::string folder = FreshDeckStart();
    int32_t off = 0;
    // Stores channel 2 as switched off beforehand, so the "1" found for it later must come from
    // the set command.
    TiXmlConfig::AccessDword(kConfigProcessStore, "BQW\\Internal2", "Enabled", &off, 1);
    ValueChannel channel;
    BQWCommand set = Value(kBQWSetValue, kBQWValueMaxIntChannels);
    set.Value1 = 3;
    EXPECT_EQ(channel.ValueCmd(&set), 3);
    // Written by the store's own flush.
    const std::string file = folder + "config.xml";
    // Reads the file with an outside tool, xmlstarlet, which has to be installed. This checks what
    // is really on disk rather than what the store holds in memory. A key such as BQW\Internal2
    // appears there as nested elements, with the number in the Value attribute.
    const auto select = [&](const std::string& xpath) {
        return RunCommand({"xmlstarlet", "sel", "-T", "-t", "-v", xpath, file}).out;
    };
    EXPECT_EQ(select("/BrennockConfig/BQW/Config/MaxIntChannels/@Value"), "3");
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(select("/BrennockConfig/BQW/Internal" + std::to_string(i) + "/Enabled/@Value"), "1") << i;
    }
    BQWCommand get = Value(kBQWGetValue, kBQWValueMaxIntChannels);
    EXPECT_EQ(channel.ValueCmd(&get), 3);
}
