// Finding and opening cards through the port.
#include "tests/driver/support/rawcard.h"

#include <set>

namespace {

// Lists simulated cards through the driver port and opens them, checking what a caller sees when
// cards are added, refused, shared, unplugged and plugged in again. The tests add cards through
// sim(), then reach them either by listing a class GUID with Enumerate or by opening a RawCard
// with a board type and an index. Both views follow the order of the AddCard calls, so that order
// decides which card is board 0. Error codes come from DriverPort::LastError, which has to be read
// straight after the call under test, before another port call.
std::vector<DriverInterface> Enumerate(uint32_t boardType) {
    std::vector<DriverInterface> interfaces;
    EXPECT_TRUE(DriverPort::EnumerateInterfaces(TestBoardGuid(boardType), &interfaces));
    return interfaces;
}

class Enumeration : public SimTest {};

TEST_F(Enumeration, ListsCardsByInterfaceClassInConfigurationOrder) {
    SimCardConfig a;
    a.serial = 0x1111;
    SimCardConfig oem;
    ASSERT_TRUE(SimCardConfig::Preset("oem", &oem));
    SimCardConfig b;
    b.serial = 0x2222;
    b.daughterBoard = 0xDB07;
    // AddCard returns 0 for a refused card. The OEM card goes in between the two others to show
    // that it takes no index from them: a and b must still be boards 0 and 1 of type 256.
    const SimCardId first = sim().AddCard(a);
    ASSERT_NE(sim().AddCard(oem), 0);
    const SimCardId second = sim().AddCard(b);
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);

    const auto type256 = Enumerate(256);
    const auto type8 = Enumerate(8);
    // Fatal checks, because the code below indexes both lists.
    ASSERT_EQ(type256.size(), 2u);
    ASSERT_EQ(type8.size(), 1u);
    EXPECT_TRUE(Enumerate(2).empty());
    EXPECT_TRUE(Enumerate(4).empty());
    std::vector<DriverInterface> none;
    const DriverGuid unknown = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // A class without cards is not an error: the call succeeds and leaves the list empty.
    EXPECT_TRUE(DriverPort::EnumerateInterfaces(unknown, &none));
    EXPECT_TRUE(none.empty());

    // The board number is the index within the class; every path differs.
    std::set<std::string> paths{type256[0].devicePath, type256[1].devicePath, type8[0].devicePath};
    EXPECT_EQ(paths.size(), 3u);
    RawCard board0, board1, oemBoard;
    ASSERT_TRUE(board0.Open(256, 0));
    ASSERT_TRUE(board1.Open(256, 1));
    ASSERT_TRUE(oemBoard.Open(8, 0));
    // Register 54 gives back the configured serial, so it tells which card an index reached:
    // 0x1111 is a, added first, and 0x2222 is b.
    EXPECT_EQ(board0.Reg(54), 0x1111u);
    EXPECT_EQ(board1.Reg(54), 0x2222u);
    EXPECT_EQ(oemBoard.Reg(50), 0x10133900u);
    EXPECT_EQ(board0.Reg(50), 0x10266400u);

    // "DBnn" exactly when there is a daughter board.
    EXPECT_EQ(type256[0].instanceId.find("DB"), std::string::npos) << type256[0].instanceId;
    EXPECT_EQ(type8[0].instanceId.find("DB"), std::string::npos) << type8[0].instanceId;
    const size_t db = type256[1].instanceId.find("DB");
    ASSERT_NE(db, std::string::npos);
    EXPECT_EQ(type256[1].instanceId.substr(db, 4), "DB07");
    // The search restarts one character after the first hit, so a second "DB" later in the id
    // fails the test.
    EXPECT_EQ(type256[1].instanceId.find("DB", db + 1), std::string::npos);
}

TEST_F(Enumeration, DaughterBoardTextAndNoStrayDb) {
    // Many cards, so that card numbers run through many digit patterns.
    for (int i = 0; i < 40; ++i) {
        SimCardConfig c;
        // Odd i gives type 256 and even i type 4, so each class gets 20 cards, none with a
        // daughter board.
        c.boardType = (i % 2) ? 256 : 4;
        ASSERT_NE(sim().AddCard(c), 0);
    }
    for (uint32_t type : {4u, 256u}) {
        for (const auto& itf : Enumerate(type)) {
            EXPECT_EQ(itf.instanceId.find("DB"), std::string::npos) << itf.instanceId;
        }
    }
    // Drops the 40 cards. Otherwise the 20 of type 256 would still be listed and the count of 4
    // below could not hold.
    sim().Reset();
    sim().SetClockMode(SimClockMode::kManual);
    struct Case { uint32_t daughterBoard; const char* text; };
    // The low byte is read as two decimal digits written in hex: 0xDB10 is "DB10" and follows
    // 0xDB09, while 0xDB0A is refused further down.
    const Case cases[] = {{0xDB01, "DB01"}, {0xDB09, "DB09"}, {0xDB10, "DB10"}, {0xDB11, "DB11"}};
    for (const Case& c : cases) {
        SimCardConfig config;
        config.daughterBoard = c.daughterBoard;
        ASSERT_NE(sim().AddCard(config), 0);
    }
    const auto list = Enumerate(256);
    ASSERT_EQ(list.size(), 4u);
    for (size_t i = 0; i < list.size(); ++i) {
        // Pairing list[i] with cases[i] relies on cards being listed in the order they were added.
        EXPECT_NE(list[i].instanceId.find(cases[i].text), std::string::npos) << list[i].instanceId;
    }
    // Numbers outside DB01 to DB11 cannot be configured.
    for (uint32_t bad : {0xDB00u, 0xDB0Au, 0xDB12u, 0xDC01u, 0x1u}) {
        SimCardConfig config;
        config.daughterBoard = bad;
        EXPECT_EQ(sim().AddCard(config), 0) << std::hex << bad;
    }
}

TEST_F(Enumeration, RefusedConfigurations) {
    SimCardConfig c;
    c.boardType = 64;  // only behind a remote server
    EXPECT_EQ(sim().AddCard(c), 0);
    // Each case starts again from a default configuration, so that the one field changed next is
    // the only cause of the refusal.
    c = SimCardConfig();
    c.defaultAudioChannels = 4;
    EXPECT_EQ(sim().AddCard(c), 0);
    c = SimCardConfig();
    c.virtualRegisters[10001] = 5;
    EXPECT_EQ(sim().AddCard(c), 0);
    c = SimCardConfig();
    c.inputs[0].format = 31;
    EXPECT_EQ(sim().AddCard(c), 0);
    c = SimCardConfig();
    c.bitfile.designName = std::string(300, 'x');
    EXPECT_EQ(sim().AddCard(c), 0);
    EXPECT_EQ(sim().AddCard("nosuchpreset"), 0);
    // Default configurations are of type 256, so a card wrongly kept from one of the cases based
    // on them would show up here.
    EXPECT_TRUE(Enumerate(256).empty());
}

TEST_F(Enumeration, OpenCloseAndSharing) {
    const SimCardId card = sim().AddCard(SimCardConfig());
    ASSERT_NE(card, 0);
    const std::string path = Enumerate(256)[0].devicePath;

    // The path names a board number that no card has, which must give "file not found" and not a
    // sharing error.
    EXPECT_EQ(DriverPort::Open("sim://256/999", true, false), kDriverNoHandle);
    EXPECT_EQ(DriverPort::LastError(), kDriverFileNotFound);

    // The second argument asks for shared access. Two shared opens coexist and get different
    // handles, and the third argument, which differs here, does not matter for that.
    const DriverHandle a = DriverPort::Open(path, true, false);
    const DriverHandle b = DriverPort::Open(path, true, true);
    ASSERT_NE(a, kDriverNoHandle);
    ASSERT_NE(b, kDriverNoHandle);
    EXPECT_NE(a, b);
    // A strict card keeps an exclusive open exclusive.
    EXPECT_EQ(DriverPort::Open(path, false, false), kDriverNoHandle);
    EXPECT_EQ(DriverPort::LastError(), kDriverSharingViolation);
    EXPECT_TRUE(DriverPort::Close(a));
    EXPECT_TRUE(DriverPort::Close(b));
    // Succeeds only because both shared handles are closed; the same call was refused just before.
    const DriverHandle only = DriverPort::Open(path, false, false);
    ASSERT_NE(only, kDriverNoHandle);
    // Sharing is checked in both directions: a shared open is refused while an exclusive handle is
    // open.
    EXPECT_EQ(DriverPort::Open(path, true, false), kDriverNoHandle);
    EXPECT_EQ(DriverPort::LastError(), kDriverSharingViolation);
    EXPECT_TRUE(DriverPort::Close(only));

    // Closing twice, and requests on a closed handle.
    EXPECT_FALSE(DriverPort::Close(only));
    EXPECT_EQ(DriverPort::LastError(), kDriverInvalidHandle);
    std::vector<uint8_t> block(40, 0);
    EXPECT_FALSE(DriverPort::Ioctl(only, 0x221800, block.data(), 40, block.data(), 40, nullptr));
    EXPECT_EQ(DriverPort::LastError(), kDriverInvalidHandle);
}

TEST_F(Enumeration, UnplugAndReplug) {
    SimCardConfig first;
    first.serial = 1;
    SimCardConfig second;
    second.serial = 2;
    const SimCardId a = sim().AddCard(first);
    const SimCardId b = sim().AddCard(second);
    RawCard card;
    ASSERT_TRUE(card.Open(256, 0));
    // The video mode, the enabled interrupt and the subscription are all set up before the unplug.
    // Without them the event would stay silent anyway and the timeout below would prove nothing.
    ASSERT_TRUE(card.WriteReg(0, kReg0_1080i2997));
    ASSERT_TRUE(card.ConfigureInterrupt(true, 0));
    DriverEvent event = DriverEvent::Create();
    ASSERT_TRUE(card.Subscribe(true, 0, event));

    ASSERT_TRUE(sim().Unplug(a));
    // A card that is already unplugged cannot be unplugged again.
    EXPECT_FALSE(sim().Unplug(a));
    uint32_t v = 0;
    EXPECT_FALSE(card.ReadReg(50, &v));
    EXPECT_EQ(DriverPort::LastError(), kDriverDeviceRemoved);
    // The other card becomes board 0 of its class.
    const auto list = Enumerate(256);
    ASSERT_EQ(list.size(), 1u);
    RawCard other;
    ASSERT_TRUE(other.Open(256, 0));
    EXPECT_EQ(other.Reg(54), 2u);
    // Its events are never signalled again.
    sim().AdvanceTime(1000000000);
    EXPECT_EQ(event.Wait(0), DriverWait::kTimeout);
    // Unplugging itself removed the subscription; nobody unsubscribed.
    EXPECT_EQ(sim().Subscribers(a, 0), 0u);

    // Plugged in again it is a new device: old handles stay dead, the card
    // is in its power-on state.
    ASSERT_TRUE(sim().Replug(a));
    EXPECT_FALSE(card.ReadReg(50, &v));
    EXPECT_EQ(DriverPort::LastError(), kDriverDeviceRemoved);
    EXPECT_EQ(Enumerate(256).size(), 2u);
    RawCard again;
    ASSERT_TRUE(again.Open(256, 0));
    // Serial 1 at index 0 shows that the card returns to its old place ahead of the second card,
    // not to the end of the list.
    EXPECT_EQ(again.Reg(54), 1u);
    // Register 0 held the 1080i mode before the unplug, so 0 shows that the written state is gone.
    EXPECT_EQ(again.Reg(0), 0u);
    EXPECT_FALSE(sim().InterruptEnabled(a, 0));
    // Closing a handle of the removed device still works.
    card.Close();
    // The result of the close is read from LastError, so no other port call may come in between.
    EXPECT_EQ(DriverPort::LastError(), kDriverSuccess);
    event.Close();
    (void)b;
}

}  // namespace
