/*
 * Describes an input signal, adds a card that receives it and names the running test's folder.
 * cardInput translates the framework's format number into the card's own, and addInputCard passes
 * the result to the simulator.
 */
#include "tests/app/support/deckcard/simcard.h"

#include "card/deviceformatmap.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

namespace apptest {

SimInputConfig cardInput(int format, uint32_t firstCode) {
    SimInputConfig input;
    input.format = uint32_t(QOVVideoFormatJux2::ToCard(format));
    input.firstFrame = firstCode;
    return input;
}

SimCardId addInputCard(const SimInputConfig& input) {
    SimSystem& sim = SimSystem::Get();
    const SimCardId card = sim.AddCard("heron");
    EXPECT_NE(card, 0);
    if (card == 0) return 0;
    const bool set = sim.SetInput(card, 1, input);
    EXPECT_TRUE(set) << "input 1 of card " << card;
    // A card whose input was refused is not removed here; the caller just gets 0 for it.
    return set ? card : 0;
}

QString currentTestFolder(const std::string& suite) {
    // current_test_info is null outside a running test, so this is called from within one.
    return QString::fromStdString(
        TestOutputFolder(suite + "." + testing::UnitTest::GetInstance()->current_test_info()->name()));
}

}  // namespace apptest
