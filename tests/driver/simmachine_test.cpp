// The machine a process starts with, as MERROW_SIM_CARDS and MERROW_SIM_VTR
// choose it: the cards and the deck's cabling as the simulator reports them.
#include "driver/simmachine.h"
#include "driver/vtr/vtrdeck.h"
#include "tests/driver/support/rawcard.h"

namespace {

// The ids are repeated here as plain numbers, so a changed id in the simulator's presets fails the
// comparison instead of following along.
constexpr uint32_t kHeron = 0x10266400;
constexpr uint32_t kCrest = 0x10478300;
constexpr uint32_t kOem = 0x10133900;
constexpr uint32_t kBrio = 0x10174700;

// One row per test: the texts of the two variables and what must come of them. The expected ids
// stand in the order the names were given, because the test compares lists, not sets.
struct MachineCase {
    const char* name;
    const char* cards;  // null: unset
    const char* vtr;
    std::vector<uint32_t> deviceIds;
    int deckCard;     // from 1; 0: none
    size_t problems;  // lines reported
};

class SimMachine : public SimTest, public ::testing::WithParamInterface<MachineCase> {};

TEST_P(SimMachine, BuildsTheCardsAndCablesTheDeck) {
    const MachineCase& c = GetParam();
    SimMachinePlan plan = SimPlanMachine(c.cards, c.vtr);
    // The build gets a pointer to the plan's own problem list, so the count below covers what
    // either step reports.
    std::unique_ptr<VtrDeck> deck = SimBuildMachine(plan, &plan.problems);
    EXPECT_EQ(plan.problems.size(), c.problems) << ::testing::PrintToString(plan.problems);

    const std::vector<SimCardId> cards = sim().Cards();
    std::vector<uint32_t> ids;
    for (SimCardId card : cards) ids.push_back(sim().DeviceId(card));
    EXPECT_EQ(ids, c.deviceIds);
    // What the port finds is what was built: cards of type 256 and 8.
    std::vector<DriverInterface> found256, found8;
    ASSERT_TRUE(DriverPort::EnumerateInterfaces(TestBoardGuid(256), &found256));
    ASSERT_TRUE(DriverPort::EnumerateInterfaces(TestBoardGuid(8), &found8));
    EXPECT_EQ(found256.size() + found8.size(), c.deviceIds.size());

    // This check is fatal because, with an expected deck missing, the casts below would give null
    // and an uncabled card would pass as cabled.
    ASSERT_EQ(deck != nullptr, c.deckCard != 0);
    for (size_t i = 0; i < cards.size(); ++i) {
        // The case counts cards from 1 and the loop from 0: for deckCard 2 only i = 1 is cabled,
        // and for 0 no card matches.
        const bool cabled = int(i) + 1 == c.deckCard;
        EXPECT_EQ(sim().SerialPeer(cards[i]), cabled ? static_cast<SimSerialPeer*>(deck.get()) : nullptr) << i;
        EXPECT_EQ(sim().InputSource(cards[i], 1), cabled ? static_cast<SimInputSource*>(deck.get()) : nullptr) << i;
        EXPECT_EQ(sim().InputSource(cards[i], 2), nullptr) << i;
    }
    if (deck) {
        // A one-hour tape at input 1's rate: 1080i 29.97, counted drop frame.
        EXPECT_EQ(deck->Format(), VtrFormat::k2997Drop);
        // 3600 seconds at 30 frames make 108000; drop frame skips 2 numbers in 54 of the 60
        // minutes, 108 in all, which leaves 107892.
        EXPECT_EQ(deck->TapeFrames(), 107892u);
        EXPECT_EQ(deck->State(), VtrState::kStopped);
    }
}

// A bad part costs one line and the other parts still count: ",heron,,crest," has five parts,
// three of them empty, so it gives two cards and three lines. Names match by exact case. Blanks
// around a name are dropped but still reported, one line for each such name. The last deck number
// has 20 digits, more than 64 bits can hold.
INSTANTIATE_TEST_SUITE_P(
    Variables, SimMachine,
    ::testing::Values(MachineCase{"Unset", nullptr, nullptr, {kHeron}, 0, 0},
                      MachineCase{"EmptyIsUnset", "", "", {kHeron}, 0, 0},
                      MachineCase{"None", "none", nullptr, {}, 0, 0},
                      MachineCase{"Heron", "heron", nullptr, {kHeron}, 0, 0},
                      MachineCase{"TwoCards", "heron,crest", nullptr, {kHeron, kCrest}, 0, 0},
                      MachineCase{"AllPresets", "brio,oem,crest,heron", nullptr, {kBrio, kOem, kCrest, kHeron}, 0, 0},
                      MachineCase{"DeckOnTheDefaultCard", nullptr, "1", {kHeron}, 1, 0},
                      MachineCase{"DeckOnTheSecondCard", "heron,crest", "2", {kHeron, kCrest}, 2, 0},
                      MachineCase{"UnknownNamesSkipped", "heron,osprey,Crest", nullptr, {kHeron}, 0, 2},
                      MachineCase{"EmptyPartsSkipped", ",heron,,crest,", nullptr, {kHeron, kCrest}, 0, 3},
                      MachineCase{"BlankPartSkipped", "heron, ,crest", nullptr, {kHeron, kCrest}, 0, 1},
                      MachineCase{"BlanksAroundANameDropped", " heron ,\tcrest", nullptr, {kHeron, kCrest}, 0, 2},
                      MachineCase{"OnlyUnknownNamesGiveNoCard", "osprey", nullptr, {}, 0, 1},
                      MachineCase{"DeckOnACardNotThere", "heron", "2", {kHeron}, 0, 1},
                      MachineCase{"DeckWithNoCards", "none", "1", {}, 0, 1},
                      MachineCase{"DeckNumberZero", "heron", "0", {kHeron}, 0, 1},
                      MachineCase{"DeckNotANumber", "heron", "1x", {kHeron}, 0, 1},
                      MachineCase{"DeckNegative", "heron", "-1", {kHeron}, 0, 1},
                      MachineCase{"DeckHuge", "heron", "99999999999999999999", {kHeron}, 0, 1}),
    [](const ::testing::TestParamInfo<MachineCase>& info) { return std::string(info.param.name); });

// "osprey" is skipped, which leaves one card, so deck number 3 points past the end. The order is
// part of the check: the cards' problem comes before the deck's.
TEST(SimMachinePlanText, ProblemsNameTheVariableAndThePart) {
    const SimMachinePlan plan = SimPlanMachine("heron,osprey", "3");
    ASSERT_EQ(plan.problems.size(), 2u);
    EXPECT_NE(plan.problems[0].find("MERROW_SIM_CARDS"), std::string::npos);
    EXPECT_NE(plan.problems[0].find("\"osprey\""), std::string::npos);
    EXPECT_NE(plan.problems[1].find("MERROW_SIM_VTR"), std::string::npos);
    EXPECT_NE(plan.problems[1].find("\"3\""), std::string::npos);
}

}  // namespace
