// The device factory against simulated machines: counting and naming the
// cards, building nodes by index, and choosing the card to start with.
#include "card/devicefactory.h"
#include "tests/card/support/devicesim.h"

#include <cstring>
#include <memory>

namespace {

class DeviceFactory : public CardSimTest {};

TEST_F(DeviceFactory, AnEmptyMachine) {
    StreamsDeviceFactory factory;
    EXPECT_EQ(factory.CountDevices(), 0u);
    EXPECT_EQ(factory.GetDeviceCount(), 0u);
    EXPECT_EQ(factory.CreateDevice(0, StreamsDeviceFactory::kCardNodeFlag), nullptr);
    EXPECT_EQ(factory.FindPreferredDevice(StreamsDeviceFactory::kCardNodeFlag), StreamsDeviceFactory::kNoDevice);
    // Filled beforehand, so the empty string expected below proves that the call wrote a
    // terminator even with no card to name.
    char name[32] = "untouched";
    factory.GetDeviceName(name, sizeof(name), 0);
    EXPECT_STREQ(name, "");
}

TEST_F(DeviceFactory, CountsAndNamesTheCards) {
    AddPreset("heron");
    AddPreset("oem");
    AddPreset("crest");
    StreamsDeviceFactory factory;
    ASSERT_EQ(factory.CountDevices(), 3u);
    // Board types in ascending order: the OEM card first.
    const char* names[] = {"OEM Rook A - 0", "VESK Heron - 0", "Tarn Crest - 1"};
    // The cards were added as heron, oem, crest but are listed as oem, heron, crest. The number
    // after the dash is not the index: indices 0, 1 and 2 end in 0, 0 and 1.
    for (uint32_t i = 0; i < 3; ++i) {
        char name[32];
        factory.GetDeviceName(name, sizeof(name), i);
        EXPECT_STREQ(name, names[i]);
    }
    char name[32];
    factory.GetDeviceName(name, sizeof(name), 3);
    EXPECT_STREQ(name, "") << "beyond the cards";

    // A text fits with its terminator or not at all.
    const size_t length = std::strlen(names[1]);
    struct Case {
        size_t size;
        const char* want;
    };
    // names[1] has 14 characters, so sizes 8 and 14 must give an empty string rather than a cut
    // one, and 15 is the first size that holds the text.
    for (const Case c : {Case{8, ""}, Case{length, ""}, Case{length + 1, names[1]}}) {
        // Clears out the previous result, so a call that wrote nothing could not pass.
        std::memset(name, 'x', sizeof(name));
        factory.GetDeviceName(name, c.size, 1);
        EXPECT_STREQ(name, c.want) << c.size;
    }
    std::memset(name, 'x', sizeof(name));
    factory.GetDeviceName(name, 0, 1);
    EXPECT_EQ(name[0], 'x') << "a size of 0 writes nothing";
    // Has no expectation of its own: the call only has to return when given a null buffer with a
    // nonzero size.
    factory.GetDeviceName(nullptr, 32, 1);
}

TEST_F(DeviceFactory, BuildsTheNodeOfTheFlagForAPresentCard) {
    AddPreset("heron");
    AddPreset("heron");
    StreamsDeviceFactory factory;
    // A null className marks an index past the two cards, where no node may come back.
    struct Case {
        uint32_t index;
        uint8_t flag;
        const char* className;
    };
    constexpr uint8_t kCard = StreamsDeviceFactory::kCardNodeFlag;
    const Case cases[] = {{0, kCard, "StreamsDevice2Jux2"}, {1, kCard, "StreamsDevice2Jux2"},
                          {0, 0, "StreamsDeviceJux2"},      {1, 2, "StreamsDeviceJux2"},
                          {2, kCard, nullptr},              {2, 0, nullptr}};
    for (const Case& c : cases) {
        // The factory returns a raw pointer and the caller must delete it, hence the unique_ptr
        // around each call.
        std::unique_ptr<StreamsDevice> node(factory.CreateDevice(c.index, c.flag));
        if (!c.className) {
            EXPECT_EQ(node, nullptr) << c.index;
            continue;
        }
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(node->IsName(c.className)) << c.index << " " << int(c.flag);
        // Neither configured nor opened.
        StreamsDataDevice device;
        // The two classes turn down a query before opening with different codes, and the record's
        // Board must still read -1 afterwards.
        EXPECT_EQ(node->Query(&device), node->IsName("StreamsDevice2Jux2") ? STREAMS_NOT_SUPPORTED : STREAMS_REFUSED);
        EXPECT_EQ(device.GetType64(StreamsDataDevice::Board), -1);
    }
}

TEST_F(DeviceFactory, PrefersTheFirstUsableCard) {
    const SimCardId first = AddPreset("heron");
    const SimCardId second = AddPreset("heron");
    StreamsDeviceFactory factory;
    for (const uint8_t flag : {StreamsDeviceFactory::kCardNodeFlag, uint8_t(0)}) {
        SCOPED_TRACE(int(flag));
        // Register 10169 decides whether a card counts as usable here. The pass for the first flag
        // leaves it 0 on both cards, so each pass starts by setting it to 1 again.
        ASSERT_TRUE(sim().SetVReg(first, 10169, 1));
        ASSERT_TRUE(sim().SetVReg(second, 10169, 1));
        EXPECT_EQ(factory.FindPreferredDevice(flag), 0);
        ASSERT_TRUE(sim().SetVReg(first, 10169, 0));
        EXPECT_EQ(factory.FindPreferredDevice(flag), 1);
        ASSERT_TRUE(sim().SetVReg(second, 10169, 0));
        EXPECT_EQ(factory.FindPreferredDevice(flag), StreamsDeviceFactory::kNoDevice);
        // Looking takes no card.
        for (SimCardId card : {first, second}) {
            // Opening a StreamsDevice2Jux2 writes the process id to 10184 and 1 to 10270 and
            // subscribes to interrupt 0, so zeros here show that the search opened neither card
            // for use.
            EXPECT_EQ(sim().Reg(card, 10184), 0u);
            EXPECT_EQ(sim().Reg(card, 10270), 0u);
            EXPECT_EQ(sim().Subscribers(card, 0), 0u);
        }
    }
}

}  // namespace
