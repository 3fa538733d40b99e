// The device scanner against a simulated machine with cards of several
// board types.
#include "card/devicefeatures.h"
#include "card/devicescanner.h"
#include "tests/card/support/cardsim.h"

#include <cstring>

namespace {

using namespace CJUX2DeviceID;

// Fills a simulated machine with cards and checks the list that CJUX2DeviceScanner builds from it:
// its order, the numbering within each board type, the audio abilities and the texts. The list is
// a snapshot, so a lookup sees cards added later only when its last argument asks for a new scan.
// A card that cannot be read still gets an entry. The text formatting is tested on its own at the
// end, without a machine.
class DeviceScanner : public CardSimTest {};

// Copies only the entries covered by count, so comparing the results checks length, values and
// order together and ignores whatever lies behind them in the array.
std::vector<uint32_t> Values(const JUX2ValueList& list) { return {list.values, list.values + list.count}; }

TEST_F(DeviceScanner, EmptyMachine) {
    CJUX2DeviceScanner scanner(true);
    EXPECT_EQ(scanner.GetNumDevices(), 0u);
    JUX2DeviceInfo record;
    // The fill pattern makes a write visible: a refused lookup must leave the caller's record as
    // it was.
    std::memset(&record, 0xAB, sizeof(record));
    EXPECT_FALSE(scanner.GetDeviceRecord(0, &record, false));
    EXPECT_EQ(record.boardType, 0xABABABABu);  // untouched
    EXPECT_FALSE(scanner.IsDeviceTypePresent(256, true));
}

TEST_F(DeviceScanner, MixedBoardTypesAreNumberedPerType) {
    // The cards are added with their types mixed, so the expected order can only come from the
    // scanner. The Heron is added first but listed third, and the Crest, third to be added, is
    // number 1 as the second board of type 256.
    const SimCardId heron = AddPreset("heron");
    const SimCardId oem0 = AddPreset("oem");
    const SimCardId crest = AddPreset("crest");
    const SimCardId oem1 = AddPreset("oem");
    struct Want {
        SimCardId card;
        uint32_t type, id, number;
        const char* description;
    };
    // Board types in ascending bit order, boards in ascending number.
    const Want want[] = {
        {oem0, 8, OemRookA, 0, "OEM Rook A - 0"},
        {oem1, 8, OemRookA, 1, "OEM Rook A - 1"},
        {heron, 256, VeskHeron, 0, "VESK Heron - 0"},
        {crest, 256, TarnCrest, 1, "Tarn Crest - 1"},
    };
    CJUX2DeviceScanner scanner(true, kJUX2AllBoardTypes);
    ASSERT_EQ(scanner.GetNumDevices(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(want[i].description);
        JUX2DeviceInfo record{};
        ASSERT_TRUE(scanner.GetDeviceRecord(i, &record, false));
        EXPECT_EQ(record.boardType, want[i].type);
        EXPECT_EQ(record.deviceId, want[i].id);
        EXPECT_EQ(record.boardNumber, want[i].number);
        EXPECT_EQ(record.slot, 0u);
        // Register 55 is the upper half of the serial number and 54 the lower. The cast must come
        // before the shift, because shifting a 32-bit value by 32 is undefined.
        EXPECT_EQ(record.serialNumber,
                  uint64_t(sim().Reg(want[i].card, 55)) << 32 | sim().Reg(want[i].card, 54));
        EXPECT_STREQ(record.description, want[i].description);
        // The field is zero-filled behind the text.
        for (size_t k = strlen(record.description); k < 32; ++k) EXPECT_EQ(record.description[k], 0);
    }
    EXPECT_TRUE(scanner.IsDeviceTypePresent(8, false));
    EXPECT_FALSE(scanner.IsDeviceTypePresent(4, false));
    EXPECT_TRUE(scanner.IsDeviceIDPresent(TarnCrest, false));

    // Only the asked types; types outside the scanned set never.
    scanner.Scan(0x100);
    EXPECT_EQ(scanner.GetNumDevices(), 2u);
    scanner.Scan(0x1 | 0x10 | 0x20);
    EXPECT_EQ(scanner.GetNumDevices(), 0u);

    // Sorting by the number within the type keeps the order of equals.
    scanner.Scan(kJUX2AllBoardTypes);
    // Before sorting the numbers run 0, 1, 0, 1. The Rook stays ahead of the board of type 256
    // with the same number, which a sort that reorders equals would not guarantee.
    scanner.SortDeviceList();
    const std::vector<JUX2DeviceInfo>& sorted = scanner.GetDeviceList();
    ASSERT_EQ(sorted.size(), 4u);
    EXPECT_STREQ(sorted[0].description, "OEM Rook A - 0");
    EXPECT_STREQ(sorted[1].description, "VESK Heron - 0");
    EXPECT_STREQ(sorted[2].description, "OEM Rook A - 1");
    EXPECT_STREQ(sorted[3].description, "Tarn Crest - 1");

    // A copy holds the same records.
    CJUX2DeviceScanner copy;
    // The copy is taken after sorting. A scan of its own would put the second Rook in second
    // place, so a match with the sorted list shows that the records were copied.
    copy = scanner;
    ASSERT_EQ(copy.GetNumDevices(), 4u);
    EXPECT_EQ(std::memcmp(copy.GetDeviceList().data(), sorted.data(), 4 * sizeof(JUX2DeviceInfo)), 0);
}

TEST_F(DeviceScanner, RescanFindsCardsAddedSince) {
    AddPreset("oem");
    CJUX2DeviceScanner scanner(true);
    EXPECT_FALSE(scanner.IsDeviceIDPresent(VeskHeron, false));
    AddPreset("heron");
    // The card is already in the machine, but without a new scan the old list answers.
    EXPECT_FALSE(scanner.IsDeviceIDPresent(VeskHeron, false));
    EXPECT_TRUE(scanner.IsDeviceIDPresent(VeskHeron, true));
    JUX2DeviceInfo record{};
    // Index 1 is the Heron because its type 256 sorts behind the OEM board's type 8.
    EXPECT_TRUE(scanner.GetDeviceRecord(1, &record, true));
    EXPECT_EQ(record.deviceId, VeskHeron);
}

TEST_F(DeviceScanner, AudioAttributes) {
    SimCardConfig noAes = SimCardConfig::ForModel(OemRookA, 8);
    // The AES input has to be switched off before AddCard, which receives the finished
    // configuration.
    noAes.aesInput = false;
    ASSERT_NE(sim().AddCard(noAes), 0);
    AddPreset("heron");
    AddModel(TarnBolt);
    CJUX2DeviceScanner scanner(true);
    ASSERT_EQ(scanner.GetNumDevices(), 3u);
    const uint32_t sdi = 0x69736469, aes = 0x69616573, analog = 0x69616C67, out = 0x6F757420;
    struct Want {
        std::vector<uint32_t> rates, channels, inputs;
    };
    // The rows stand in the scanner's order, with the type 8 card first, since the loop compares
    // them by index.
    const Want want[] = {
        {{48000}, {6}, {sdi}},                         // no AES input on this card
        {{48000, 96000}, {8}, {sdi, aes, analog}},
        {{48000, 96000}, {6, 8}, {sdi, aes, analog}},  // Tarn Bolt is listed with both counts
    };
    for (size_t i = 0; i < 3; ++i) {
        const JUX2DeviceInfo& record = scanner.GetDeviceList()[i];
        SCOPED_TRACE(record.description);
        EXPECT_EQ(Values(record.sampleRates), want[i].rates);
        EXPECT_EQ(Values(record.channelCounts), want[i].channels);
        EXPECT_EQ(Values(record.audioInputs), want[i].inputs);
        EXPECT_EQ(Values(record.bitsPerSample), std::vector<uint32_t>{32});
        EXPECT_EQ(Values(record.audioOutputs), std::vector<uint32_t>{out});
    }
}

TEST_F(DeviceScanner, UnreadableCardIsListedAsNotFound) {
    const SimCardId id = AddPreset("heron");
    // Every register read fails; the board still opens.
    ASSERT_TRUE(sim().FailRequest(id, 0, 1, kDriverNotReady, 1000));
    CJUX2DeviceScanner scanner(true);
    ASSERT_EQ(scanner.GetNumDevices(), 1u);
    const JUX2DeviceInfo& record = scanner.GetDeviceList()[0];
    // Being listed does not mean that a card was read. Code using the list has to compare the id
    // with NotFound before it relies on the serial number, which is 0 here.
    EXPECT_EQ(record.deviceId, NotFound);
    EXPECT_EQ(record.serialNumber, 0u);
    EXPECT_STREQ(record.description, "BOARD NOT FOUND - 0");
}

TEST(DeviceDescription, LongTextsLoseTheirLastEightCharacters) {
    struct Case {
        const char* name;
        uint32_t number, slot;
        const char* want;
    };
    // The field holds 31 characters and a terminator. The name's 19 characters plus "- 12, Slot 3"
    // make 31 and fit; with number 123 they make 32, and dropping 8 removes exactly ", Slot 3".
    // Slot 0 adds no slot text, so in the fourth case the cut takes the number and part of the
    // name. The last text has 51 characters, still 43 after the drop, and is then cut to 31.
    const Case cases[] = {
        {"VESK Kestrel Morph ", 0, 0, "VESK Kestrel Morph - 0"},
        {"VESK Kestrel Morph ", 12, 3, "VESK Kestrel Morph - 12, Slot 3"},   // exactly 31
        {"VESK Kestrel Morph ", 123, 3, "VESK Kestrel Morph - 123"},         // 32: loses 8
        {"A model name of thirty-four chars ", 7, 0, "A model name of thirty-four c"},  // 37, less 8
        {"An extraordinarily long model name that runs on ", 1, 0, "An extraordinarily long model n"},  // still too long: cut
    };
    for (const Case& c : cases) {
        char field[32];
        // Filling with a nonzero byte first makes sure that the zeros found behind the text were
        // written by FormatDescription.
        std::memset(field, 0x55, sizeof(field));
        CJUX2DeviceScanner::FormatDescription(c.name, c.number, c.slot, field);
        EXPECT_STREQ(field, c.want) << c.name;
        EXPECT_LE(strlen(field), 31u);
        for (size_t k = strlen(field); k < 32; ++k) EXPECT_EQ(field[k], 0) << c.name;
    }
}

}  // namespace
