// The driver interface against the simulated driver: opening boards,
// registers, interrupts and events, bitfile information and switching, and
// the Ringfeed checks made before any request.
#include "card/devicefeatures.h"
#include "tests/card/support/cardsim.h"
#include "tests/card/support/registercases.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using namespace CJUX2DeviceID;

// A port of the loopback interface nothing listens on (the discard port).
constexpr uint16_t kNoServerPort = 9;

class DriverInterface : public CardSimTest {};

TEST_F(DriverInterface, OpensByBoardTypeAndNumber) {
    const SimCardId heron = AddPreset("heron");
    const SimCardId oem = AddPreset("oem");
    const SimCardId crest = AddPreset("crest");
    struct Case {
        uint32_t type;
        uint32_t number;
        SimCardId card;  // 0: no such board
    };
    const Case cases[] = {
        {256, 0, heron}, {256, 1, crest}, {8, 0, oem}, {256, 2, 0}, {8, 1, 0},
        {2, 0, 0},       {4, 0, 0},       {64, 0, 0},  {128, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " board " << c.number);
        CJUX2Card card;
        EXPECT_EQ(card.Open(c.number, false, c.type, nullptr), c.card != 0);
        EXPECT_EQ(card.IsOpen(), c.card != 0);
        if (c.card == 0) {
            EXPECT_EQ(card.GetDeviceID(), NotFound);
            continue;
        }
        EXPECT_EQ(card.GetDeviceID(), sim().Reg(c.card, 50));
        EXPECT_EQ(card.GetSerialNumber(), uint64_t(sim().Reg(c.card, 55)) << 32 | sim().Reg(c.card, 54));
        EXPECT_EQ(card.GetBoardType(), c.type);
        EXPECT_EQ(card.GetBoardNumber(), c.number);
        EXPECT_TRUE(card.Close());
        EXPECT_FALSE(card.IsOpen());
        EXPECT_TRUE(card.Close());  // closing a closed card is harmless
    }
}

TEST_F(DriverInterface, RefusedBoardTypesShowTheirTextOnlyWhenAsked) {
    AddPreset("heron");
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "Tried to call open with BOARDTYPE_UNKNOWN"},
        {1, "Tried to call open with BOARDTYPE_MARL"},
        {16, "Tried to call open with BOARDTYPE_VESKBRIO"},
        {32, "Tried to call open with BOARDTYPE_VESKGANNET"},
    };
    for (const auto& [type, text] : cases) {
        TextKeepingCard shown;
        EXPECT_FALSE(shown.Open(0, true, type, nullptr)) << type;
        EXPECT_EQ(shown.texts, std::vector<std::string>{text});
        TextKeepingCard silent;
        EXPECT_FALSE(silent.Open(0, false, type, nullptr)) << type;
        EXPECT_TRUE(silent.texts.empty());
    }
    // A host name asks for a remote card server; none listens here.
    JUX2RemoteClient::SetPortForTesting(kNoServerPort);
    TextKeepingCard remote;
    EXPECT_FALSE(remote.Open(0, true, 256, "127.0.0.1"));
    JUX2RemoteClient::SetPortForTesting(0);
    EXPECT_EQ(remote.texts, std::vector<std::string>{"Failed to open board on remote host."});
    EXPECT_FALSE(remote.IsOpen());
    EXPECT_FALSE(remote.HasRemoteConnection());
    // A mask of several types is no board type; OpenBoard always refuses.
    CJUX2Card card;
    EXPECT_FALSE(card.Open(0, false, 0x104, nullptr));
    EXPECT_FALSE(card.OpenBoard(0));
    EXPECT_FALSE(card.IsOpen());
}

TEST_F(DriverInterface, OpeningTheOpenBoardNumberAgainKeepsTheDevice) {
    const SimCardId first = AddPreset("heron");
    AddPreset("crest");
    CJUX2Card card;
    ASSERT_TRUE(card.Open(0, false, 256, nullptr));
    // Board 0 is now the Tarn Crest; the open object still holds the unplugged Heron.
    ASSERT_TRUE(sim().Unplug(first));
    EXPECT_TRUE(card.Open(0, false, 256, nullptr));
    EXPECT_EQ(card.GetDeviceID(), NotFound);
    // Another board number closes the old device first.
    EXPECT_FALSE(card.Open(1, false, 256, nullptr));
    EXPECT_FALSE(card.IsOpen());
    ASSERT_TRUE(card.Open(0, false, 256, nullptr));
    EXPECT_EQ(card.GetDeviceID(), TarnCrest);
}

TEST_F(DriverInterface, DaughterBoardFromTheInstanceId) {
    for (uint32_t daughter : {0u, 0xDB01u, 0xDB07u, 0xDB10u, 0xDB11u}) {
        SimCardConfig config;
        config.daughterBoard = daughter;
        const SimCardId id = sim().AddCard(config);
        ASSERT_NE(id, 0);
        // A stale value from earlier is overwritten, also with 0.
        ASSERT_TRUE(sim().SetVReg(id, 10371, 0x5A5A));
        CJUX2Card card(0, false, 0x100, nullptr);
        ASSERT_TRUE(card.IsOpen());
        EXPECT_EQ(sim().Reg(id, 10371), daughter) << std::hex << daughter;
        card.Close();
        ASSERT_TRUE(sim().Unplug(id));
    }
}

TEST_F(DriverInterface, RegisterMasksAndShifts) {
    const SimCardId id = AddPreset("heron");
    CJUX2Card card(0, false, 0x100, nullptr);
    ASSERT_TRUE(card.IsOpen());
    constexpr uint32_t kPlain = 300;  // plain storage
    CheckRegisterMasksAndShifts(card, id, kPlain);

    // The driver's registers: one the driver keeps, and one it does not have.
    ASSERT_TRUE(sim().SetVReg(id, 10054, 77));
    EXPECT_TRUE(card.ClearVirtualRegister10054());
    EXPECT_EQ(sim().Reg(id, 10054), 0u);
    uint32_t value = 0x1234;
    EXPECT_FALSE(card.ReadRegister(10999, &value));
    EXPECT_EQ(value, 0x1234u);
    EXPECT_FALSE(card.WriteRegister(10999, 1));

    // A multi-read stops at the first register that fails and names it.
    uint32_t a = 0, b = 0, c = 0, failed = 0;
    ASSERT_TRUE(card.WriteRegister(kPlain, 0xCAFE0000));
    JUX2RegisterRead reads[] = {
        {50, &a, 0xFFFFFFFF, 0}, {kPlain, &b, 0xFFFF0000, 16}, {10999, &c, 0xFFFFFFFF, 0}, {54, &c, 0xFFFFFFFF, 0}};
    EXPECT_FALSE(card.ReadRegisterMulti(4, &failed, reads));
    EXPECT_EQ(failed, 10999u);
    EXPECT_EQ(a, VeskHeron);
    EXPECT_EQ(b, 0xCAFEu);
    EXPECT_TRUE(card.ReadRegisterMulti(2, &failed, reads));

    // Shown only when errors are shown.
    TextKeepingCard shown;
    ASSERT_TRUE(shown.Open(0, true, 256, nullptr));
    EXPECT_FALSE(shown.ReadRegister(10999, &value));
    EXPECT_EQ(shown.texts, std::vector<std::string>{"ReadRegister failed"});
}

// Register 0 of 1080i 29.97: interrupts run.
constexpr uint32_t kReg0Format2 = 4;

TEST_F(DriverInterface, VerticalInterruptWakesItsSubscriber) {
    const SimCardId id = AddPreset("heron");
    CJUX2Card card(0, false, 0x100, nullptr);
    ASSERT_TRUE(card.IsOpen());
    ASSERT_TRUE(card.WriteRegister(0, kReg0Format2));
    ASSERT_TRUE(card.SubscribeVerticalEvent());
    EXPECT_TRUE(card.GetInterruptEvent(0).IsValid());
    EXPECT_FALSE(card.GetInterruptEvent(1).IsValid());  // no slot for type 1
    EXPECT_EQ(sim().Subscribers(id, 0), 1u);
    EXPECT_TRUE(card.SubscribeVerticalEvent());  // already subscribed: nothing to do
    EXPECT_EQ(sim().Subscribers(id, 0), 1u);

    // Not enabled: the interrupt is neither counted nor signalled.
    ASSERT_TRUE(sim().Advance(1, id));
    EXPECT_FALSE(card.WaitForVerticalInterrupt());
    ASSERT_TRUE(card.EnableVerticalInterrupt());
    EXPECT_TRUE(sim().InterruptEnabled(id, 0));
    ASSERT_TRUE(sim().Advance(1, id));
    EXPECT_TRUE(card.WaitForVerticalInterrupt());
    EXPECT_FALSE(card.WaitForVerticalInterrupt());  // one interrupt, one wake-up
    ASSERT_TRUE(sim().Advance(3, id));
    EXPECT_TRUE(card.WaitForVerticalInterrupt());
    EXPECT_EQ(card.GetEventCount(0), 2u);
    uint32_t count = 0;
    ASSERT_TRUE(card.getInterruptCount(0, &count));
    EXPECT_EQ(count, sim().InterruptCount(id, 0));
    EXPECT_EQ(count, 4u);

    ASSERT_TRUE(card.UnsubscribeVerticalEvent());
    EXPECT_FALSE(card.GetInterruptEvent(0).IsValid());
    EXPECT_EQ(sim().Subscribers(id, 0), 0u);
    EXPECT_TRUE(card.UnsubscribeVerticalEvent());  // nothing to undo
    // Subscribing again clears the event counter.
    ASSERT_TRUE(card.SubscribeVerticalEvent());
    EXPECT_EQ(card.GetEventCount(0), 0u);
}

TEST_F(DriverInterface, TwoSubscribersOnOneCardAreBothWoken) {
    const SimCardId id = AddPreset("heron");
    CJUX2Card first(0, false, 0x100, nullptr), second(0, false, 0x100, nullptr);
    ASSERT_TRUE(first.IsOpen() && second.IsOpen());
    ASSERT_TRUE(first.WriteRegister(0, kReg0Format2));
    ASSERT_TRUE(first.EnableVerticalInterrupt());
    ASSERT_TRUE(first.SubscribeVerticalEvent());
    ASSERT_TRUE(second.SubscribeVerticalEvent());
    EXPECT_EQ(sim().Subscribers(id, 0), 2u);
    ASSERT_TRUE(sim().Advance(1, id));
    EXPECT_TRUE(first.WaitForVerticalInterrupt());
    EXPECT_TRUE(second.WaitForVerticalInterrupt());

    // Closing one object ends its subscription only.
    first.Close();
    EXPECT_EQ(sim().Subscribers(id, 0), 1u);
    ASSERT_TRUE(sim().Advance(1, id));
    EXPECT_TRUE(second.WaitForVerticalInterrupt());
}

TEST_F(DriverInterface, WaitingWithoutAnEventSleepsTheTimeout) {
    AddPreset("heron");
    CJUX2Card card(0, false, 0x100, nullptr);
    ASSERT_TRUE(card.IsOpen());
    for (int type : {0, 1, 15}) {  // no event yet; no slot at all for type 1
        const Stopwatch watch;
        EXPECT_FALSE(card.WaitForInterrupt(type, 30)) << type;
        EXPECT_GE(watch.Ms(), 29.0) << type;
    }
}

TEST_F(DriverInterface, FieldInterruptWaitsOnceMoreForTheOtherField) {
    const SimCardId id = AddPreset("heron");
    CJUX2Card card(0, false, 0x100, nullptr);
    ASSERT_TRUE(card.IsOpen());
    ASSERT_TRUE(card.WriteRegister(0, kReg0Format2));
    ASSERT_TRUE(card.EnableVerticalInterrupt());
    ASSERT_TRUE(card.SubscribeVerticalEvent());
    ASSERT_TRUE(sim().Advance(1, id));  // the first interrupt begins field 0
    EXPECT_TRUE(card.WaitForFieldInterrupt(0));
    ASSERT_TRUE(sim().Advance(1, id));  // field 1
    const Stopwatch watch;
    EXPECT_FALSE(card.WaitForFieldInterrupt(0));  // the second wait finds no interrupt
    EXPECT_GE(watch.Ms(), 45.0);
    ASSERT_TRUE(sim().Advance(1, id));  // field 0
    EXPECT_TRUE(card.WaitForFieldInterrupt(0));
}

// A thread woken only after the other field began (a loaded machine runs
// it late) reads field 1 from the status; the interrupts counted since it
// began to wait tell it field 0's came and went, and it does not wait a
// frame more for the next field 0.
TEST_F(DriverInterface, FieldInterruptWaiterWokenAfterBothFieldsReturnsAtOnce) {
    const SimCardId id = AddPreset("heron");
    CJUX2Card card(0, false, 0x100, nullptr);
    ASSERT_TRUE(card.IsOpen());
    ASSERT_TRUE(card.WriteRegister(0, kReg0Format2));
    ASSERT_TRUE(card.EnableVerticalInterrupt());
    ASSERT_TRUE(card.SubscribeVerticalEvent());
    ASSERT_TRUE(sim().Advance(2, id));  // a whole frame: fields 0 and 1
    card.GetInterruptEvent(CJUX2Card::kVerticalInterrupt).Reset();
    ASSERT_TRUE(sim().SetTracing(id, true));
    std::atomic<int> answer{-1};
    std::thread waiter([&] { answer = card.WaitForFieldInterrupt(0) ? 1 : 0; });
    // The waiter has counted the interrupts before its wait (the count
    // query: request 11, command 12): from there, fields raised before or
    // during its wait are the same to it.
    const auto counted = [&] {
        for (const SimTraceEntry& e : sim().Trace(id)) {
            if (e.requestId == 11 && e.command == 12) return true;
        }
        return false;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!counted() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(counted()) << "the waiter never counted the interrupts";
    ASSERT_TRUE(sim().Advance(2, id));  // fields 0 and 1 back to back, before the waiter runs
    const Stopwatch afterFields;
    waiter.join();
    // A wait for another interrupt would time out (no more come on the
    // manual clock) after its whole 50 ms.
    EXPECT_EQ(answer.load(), 1);
    EXPECT_LT(afterFields.Ms(), double(CJUX2Card::kVerticalWaitMs)) << "waited for another interrupt";
}

TEST_F(DriverInterface, RefusedSubscriptionLeavesTheSlotEmpty) {
    const SimCardId id = AddPreset("heron");
    CJUX2Card card(0, false, 0x100, nullptr);
    ASSERT_TRUE(card.IsOpen());
    ASSERT_TRUE(sim().RefuseSubscription(id, 15, kDriverNotSupported));
    EXPECT_FALSE(card.SubscribeSerialEvent());
    EXPECT_FALSE(card.GetInterruptEvent(15).IsValid());
    EXPECT_EQ(sim().Subscribers(id, 15), 0u);
    EXPECT_TRUE(card.SubscribeSerialEvent());
    EXPECT_EQ(sim().Subscribers(id, 15), 1u);
}

TEST_F(DriverInterface, OlderEventRequestCarriesTheHandleAddress) {
    // A board type other than 256 whose driver does not offer the newer
    // request: the subscription points at the variable holding the handle.
    const SimCardId id = AddPreset("oem");
    ASSERT_TRUE(sim().SetVReg(id, 10002, 0));
    CJUX2Card card(0, false, 0x8, nullptr);
    ASSERT_TRUE(card.IsOpen());
    ASSERT_TRUE(card.WriteRegister(0, kReg0Format2));
    ASSERT_TRUE(card.EnableVerticalInterrupt());
    ASSERT_TRUE(card.SubscribeVerticalEvent());
    EXPECT_EQ(sim().Subscribers(id, 0), 1u);
    ASSERT_TRUE(sim().Advance(2, id));
    EXPECT_TRUE(card.WaitForVerticalInterrupt());
    uint32_t count = 0;
    ASSERT_TRUE(card.getInterruptCount(0, &count));
    EXPECT_EQ(count, 2u);
    ASSERT_TRUE(card.UnsubscribeVerticalEvent());
    EXPECT_EQ(sim().Subscribers(id, 0), 0u);
    EXPECT_TRUE(sim().StrictNotes(id).empty());
}

TEST_F(DriverInterface, CloseEndsEverySubscription) {
    const SimCardId id = AddPreset("heron");
    {
        CJUX2Card card(0, false, 0x100, nullptr);
        ASSERT_TRUE(card.IsOpen());
        ASSERT_TRUE(card.SubscribeVerticalEvent());
        ASSERT_TRUE(card.SubscribeSerialEvent());
        ASSERT_TRUE(card.Close());
        EXPECT_EQ(sim().Subscribers(id, 0), 0u);
        EXPECT_EQ(sim().Subscribers(id, 15), 0u);
        EXPECT_FALSE(card.GetInterruptEvent(0).IsValid());
        // Reopened, it subscribes afresh; the destructor closes it again.
        ASSERT_TRUE(card.Open(0, false, 256, nullptr));
        ASSERT_TRUE(card.SubscribeVerticalEvent());
    }
    EXPECT_EQ(sim().Subscribers(id, 0), 0u);
}

// Bitfile information.

std::string Field(const char* text, size_t width) { return std::string(text, strnlen(text, width)); }

TEST_F(DriverInterface, BitfileInformationFromFlash) {
    struct Case {
        uint32_t model;
        const char* part;  // the part family sets where the sync word sits
        uint32_t design;
    };
    const Case cases[] = {
        {VeskHeron, "7k325tffg900", 27},
        {TarnCrest, "6vlx240t", 37},
        {SalixAsh, "6slx45t", 22},
        {VeskKestrel, "7a200t", 39},
        {Wicket, "xc3s1400a", 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        SimCardConfig config = SimCardConfig::ForModel(c.model, 256);
        config.bitfile.designName = "a_design_name_longer_than_twenty";
        config.bitfile.partName = c.part;
        config.bitfile.date = "2019/12/31";
        config.bitfile.time = "23:59:58";
        config.bitfile.dataLength = 0x00ABCDEF;
        config.bitfile.designNumber = 99;  // the flash models take theirs from the model
        const SimCardId id = sim().AddCard(config);
        ASSERT_NE(id, 0);
        CJUX2Card card(0, false, 0x100, nullptr);
        ASSERT_TRUE(card.IsOpen());
        JUX2BitFileInformation info;
        std::memset(&info, 0xCC, sizeof(info));
        ASSERT_TRUE(card.DriverGetBitFileInformation(&info, 0));
        EXPECT_EQ(info.zero0, 0u);
        EXPECT_EQ(info.zero4, 0u);
        EXPECT_EQ(info.size, 1028u);
        EXPECT_EQ(info.dataLength, 0x00ABCDEFu);
        EXPECT_EQ(Field(info.date, 16), "2019/12/31");
        EXPECT_EQ(Field(info.time, 16), "23:59:58");
        EXPECT_EQ(Field(info.designName, 20), "a_design_name_longer");  // cut to its field
        EXPECT_EQ(Field(info.partName, 16), c.part);
        EXPECT_EQ(info.designNumber, c.design);
        EXPECT_EQ(info.zero88, 0u);
        card.Close();
        sim().Unplug(id);
    }
}

TEST_F(DriverInterface, FlashHeaderLengthsAreCheckedAgainstTheBytesRead) {
    // The design name's length claims more than the flash holds; then one
    // whose text ends exactly at the last byte, leaving no room for the next
    // key. Neither may be read past; the record keeps its fixed fields.
    std::vector<uint8_t> corrupt;
    ASSERT_TRUE(SimMakeCorruptFlashImage(SimBitfileInfo(), &corrupt));
    std::vector<uint8_t> edge(256, 'x');
    const uint8_t preamble[13] = {0x00, 0x09, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x00, 0x00, 0x01};
    std::memcpy(edge.data(), preamble, sizeof(preamble));
    edge[13] = 'a';
    edge[14] = 0;
    edge[15] = 256 - 16;
    for (const std::vector<uint8_t>* image : {&corrupt, &edge}) {
        SimCardConfig config = SimCardConfig::ForModel(VeskHeron, 256);
        config.flashImage = *image;
        const SimCardId id = sim().AddCard(config);
        ASSERT_NE(id, 0);
        CJUX2Card card(0, false, 0x100, nullptr);
        ASSERT_TRUE(card.IsOpen());
        JUX2BitFileInformation info;
        std::memset(&info, 0xCC, sizeof(info));
        EXPECT_TRUE(card.DriverGetBitFileInformation(&info, 0));
        EXPECT_EQ(Field(info.designName, 20), "");
        EXPECT_EQ(Field(info.partName, 16), "");
        EXPECT_EQ(info.dataLength, 0u);
        EXPECT_EQ(info.size, 1028u);
        EXPECT_EQ(info.designNumber, 27u);
        card.Close();
        sim().Unplug(id);
    }
}

TEST_F(DriverInterface, StalledFlashTimesOut) {
    const SimCardId id = AddPreset("heron");
    CJUX2Card card(0, false, 0x100, nullptr);
    ASSERT_TRUE(card.IsOpen());
    ASSERT_TRUE(sim().StallFlash(id, -1));
    JUX2BitFileInformation info{};
    const Stopwatch watch;
    EXPECT_FALSE(card.DriverGetBitFileInformation(&info, 0));
    EXPECT_GE(watch.Ms(), 90.0);
    EXPECT_LT(watch.Ms(), 2000.0);
    ASSERT_TRUE(sim().StallFlash(id, 0));
    EXPECT_TRUE(card.DriverGetBitFileInformation(&info, 0));
}

TEST_F(DriverInterface, BitfileInformationByRequest) {
    for (const char* preset : {"oem", "brio"}) {
        SCOPED_TRACE(preset);
        SimCardConfig config;
        ASSERT_TRUE(SimCardConfig::Preset(preset, &config));
        config.bitfile.designNumber = 12;
        const SimCardId id = sim().AddCard(config);
        ASSERT_NE(id, 0);
        CJUX2Card card(0, false, 0x108, nullptr);
        ASSERT_TRUE(card.IsOpen());
        // The card's flash reads erased: the information must come from the driver.
        JUX2BitFileInformation info{};
        ASSERT_TRUE(card.DriverGetBitFileInformation(&info, 0));
        EXPECT_EQ(info.size, 1028u);
        EXPECT_EQ(info.designNumber, 12u);
        EXPECT_EQ(Field(info.designName, 20), "simcard_top;UserID=0");
        EXPECT_EQ(Field(info.partName, 16), "7k325tffg900");
        EXPECT_EQ(Field(info.date, 16), "2015/01/02");
        EXPECT_EQ(info.dataLength, SimBitfileInfo().dataLength);
        ASSERT_TRUE(sim().FailRequest(id, 17, 1, kDriverNotReady));
        EXPECT_FALSE(card.DriverGetBitFileInformation(&info, 0));
        card.Close();
        sim().Unplug(id);
    }
}

TEST_F(DriverInterface, SwitchBitfileRestoresThePreservedRegisters) {
    const SimCardId id = AddPreset("heron");  // preserves registers 0 to 234
    CJUX2Card card(0, false, 0x100, nullptr);
    ASSERT_TRUE(card.IsOpen());
    // Registers the switch writes back, and ones it leaves to the new design.
    const std::pair<uint32_t, uint32_t> kept[] = {
        {0, kReg0Format2}, {1, 0x8000000B}, {14, 0x08101010}, {24, 0x80310008}, {200, 0xABCDEF01}, {234, 7}};
    const uint32_t reset[] = {17, 48, 52, 60, 70 + 30, 125};
    for (const auto& [reg, value] : kept) ASSERT_TRUE(card.WriteRegister(reg, value));
    for (uint32_t reg : reset) ASSERT_TRUE(card.WriteRegister(reg, 0x11111111));
    ASSERT_TRUE(card.WriteRegister(235, 0x22222222));  // beyond the preserved count
    ASSERT_TRUE(card.EnableVerticalInterrupt());

    ASSERT_TRUE(card.SwitchBitfile(card.GetDeviceID(), 5));
    EXPECT_EQ(sim().DesignNumber(id), 5u);
    for (const auto& [reg, value] : kept) EXPECT_EQ(sim().Reg(id, reg), value) << reg;
    for (uint32_t reg : reset) EXPECT_NE(sim().Reg(id, reg), 0x11111111u) << reg;
    EXPECT_NE(sim().Reg(id, 235), 0x22222222u);
    EXPECT_TRUE(sim().InterruptEnabled(id, 0));
    EXPECT_TRUE(sim().Timing(id).valid);  // the format came back with register 0

    // Bitfile 0 touches nothing.
    ASSERT_TRUE(card.EnableVerticalInterrupt());
    EXPECT_TRUE(card.SwitchBitfile(card.GetDeviceID(), 0));
    EXPECT_EQ(sim().DesignNumber(id), 5u);
    EXPECT_TRUE(sim().InterruptEnabled(id, 0));

    // A driver that forbids switching answers false; the registers are kept.
    ASSERT_TRUE(sim().SetVReg(id, 10100, 0x40000000));
    EXPECT_FALSE(card.SwitchBitfile(card.GetDeviceID(), 6));
    EXPECT_EQ(sim().DesignNumber(id), 5u);
    for (const auto& [reg, value] : kept) EXPECT_EQ(sim().Reg(id, reg), value) << reg;
}

// The new design comes up with every interrupt off; what was on before,
// whoever turned it on, is on again afterwards, whether or not the switch
// was taken.
TEST_F(DriverInterface, SwitchBitfileEnablesAgainTheInterruptsThatWereOn) {
    struct Case {
        const char* what;
        bool locked;           // virtual register 10100 forbids the switch
        bool enabledReadable;  // the driver tells which types are on
        uint32_t design;       // afterwards
        bool serialAfter;      // type 15, which only the other handle subscribed
    };
    const Case cases[] = {
        {"switched", false, true, 5, true},
        {"refused", true, true, 7, true},
        {"driver cannot tell: what this object waits on", false, false, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimCardConfig config = SimCardConfig::ForModel(VeskHeron, 256);
        config.bitfile.designNumber = 7;
        const SimCardId id = sim().AddCard(config);
        ASSERT_NE(id, 0);
        CJUX2Card card(0, false, 0x100, nullptr), other(0, false, 0x100, nullptr);
        ASSERT_TRUE(card.IsOpen() && other.IsOpen());
        ASSERT_TRUE(card.WriteRegister(0, kReg0Format2));
        ASSERT_TRUE(card.EnableVerticalInterrupt());
        ASSERT_TRUE(card.SubscribeVerticalEvent());
        ASSERT_TRUE(other.EnableSerialInterrupt());
        ASSERT_TRUE(other.SubscribeSerialEvent());
        ASSERT_TRUE(other.ConfigureInterrupt(true, 28));
        EXPECT_EQ(sim().Reg(id, 10010), 1u << 0 | 1u << 15 | 1u << 28);
        ASSERT_TRUE(sim().SetVReg(id, 10100, c.locked ? 0x40000000 : 0));
        const uint32_t deviceId = card.GetDeviceID();
        // The first register request of the switch asks which types are on.
        if (!c.enabledReadable) {
            ASSERT_TRUE(sim().FailRequest(id, 0, 1, kDriverInvalidParameter));
        }

        EXPECT_EQ(card.SwitchBitfile(deviceId, 5), !c.locked);
        EXPECT_EQ(sim().DesignNumber(id), c.design);
        EXPECT_TRUE(sim().InterruptEnabled(id, 0));
        EXPECT_EQ(sim().InterruptEnabled(id, 15), c.serialAfter);
        EXPECT_EQ(sim().InterruptEnabled(id, 28), c.serialAfter);
        for (uint32_t type : {2u, 3u, 24u}) EXPECT_FALSE(sim().InterruptEnabled(id, type)) << type;
        ASSERT_TRUE(sim().Advance(1, id));
        EXPECT_TRUE(card.WaitForVerticalInterrupt());
        card.Close();
        other.Close();
        sim().Unplug(id);
    }
}

// Ringfeed: what is decided before any request reaches the driver.

TEST_F(DriverInterface, RingfeedTransferChecksAudioBeforeAnyRequest) {
    AddPreset("heron");
    TextKeepingCard card;
    ASSERT_TRUE(card.Open(0, true, 256, nullptr));
    alignas(8) static uint8_t audio[64];
    struct Case {
        uint32_t bytes;
        uintptr_t address;
        const char* text;  // null: the request reached the driver
    };
    const uintptr_t aligned = reinterpret_cast<uintptr_t>(audio);
    const Case cases[] = {
        {6, aligned, "TransferRingfeed failed - audio buffer size not mod 4"},
        {8, aligned + 2, "TransferRingfeed failed - audio buffer address not mod 4"},
        {0, aligned + 2, nullptr},  // no audio: neither check applies
        {8, aligned, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        JUX2TransferRecord record{};
        record.audioSize = c.bytes;
        record.audioAddress = uint32_t(c.address);
        record.audioAddress64 = c.address;
        JUX2TransferStatus status{};
        card.texts.clear();
        // Until the driver has frame rings, every transfer that reaches it fails too.
        EXPECT_FALSE(card.TransferRingfeed(&record, &status));
        ASSERT_EQ(card.texts.size(), 1u);
        if (c.text) {
            EXPECT_EQ(card.texts[0], c.text);
        } else {
            EXPECT_NE(card.texts[0].find("TransferRingfeed failed"), 0u);
            EXPECT_FALSE(card.texts[0].empty());
        }
    }
    // A buffer below the size its caller insists on never reaches the driver.
    JUX2TransferRecord small{};
    small.videoSize = 100;
    small.minimumSize = 200;
    JUX2TransferStatus status{};
    card.texts.clear();
    EXPECT_FALSE(card.TransferRingfeed(&small, &status));
    EXPECT_TRUE(card.texts.empty());
    // Command 15 is the card object's own: true, nothing sent.
    EXPECT_TRUE(card.RingfeedCommand15(0, 42));
    EXPECT_TRUE(card.texts.empty());
}

}  // namespace
