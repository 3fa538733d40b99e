/*
 * Sets up the simulated source in order: reset, clock mode, card, then its input, with the format
 * number translated for the card first.
 */
#include "bench/app/support/simulatedinput.h"

#include "card/deviceformatmap.h"

SimCardId StartSimulatedInput(int format) {
    SimSystem& sim = SimSystem::Get();
    sim.Reset();
    sim.SetClockMode(SimClockMode::kRealTime);
    const SimCardId card = sim.AddCard("heron");
    SimInputConfig input;
    input.format = uint32_t(QOVVideoFormatJux2::ToCard(format));
    if (card == 0 || !sim.SetInput(card, 1, input)) return 0;
    return card;
}
