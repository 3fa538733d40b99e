// Register writes and reads with mask and shift through a card object,
// checked against what the simulated card holds: the same for every road
// to a card.
#pragma once

#include "card/card.h"
#include "driver/sim/simsystem.h"

// reg must be plain storage on the card.
void CheckRegisterMasksAndShifts(CJUX2Card& card, SimCardId id, uint32_t reg);
