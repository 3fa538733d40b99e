// The simulated machine a process starts with, chosen from outside by two
// environment variables so that the application never learns that the card
// is simulated:
//   MERROW_SIM_CARDS  card presets separated by commas ("heron", "crest",
//                     "oem", "brio"; "none" adds no card). Unset or empty:
//                     the one "heron" card the driver starts with.
//   MERROW_SIM_VTR    the number (from 1) of the card whose RS-422 port and
//                     input 1 get a simulated deck holding a one-hour tape
//                     at that input's rate, as a deck cabled to the card.
// A part that names no preset, an empty part and a deck on a card that is
// not there are reported and skipped; blanks around a name are reported
// and dropped. The variables are read once, when the first call reaches
// the simulated driver through its port; tests set the machine up through
// SimSystem instead, and their mains clear both variables.
#pragma once

#include <memory>
#include <string>
#include <vector>

class VtrDeck;

struct SimMachinePlan {
    std::vector<std::string> presets;  // in card order
    int deckCard = 0;                  // from 1; 0: no deck
    std::vector<std::string> problems;
};

// Null for a variable that is not set.
SimMachinePlan SimPlanMachine(const char* cards, const char* vtr);

// Replaces the simulator's cards with the plan's (tolerant cards on the
// real-time clock, as the driver starts with) and cables the deck; what
// went wrong on the way is added to problems. The deck, when one was
// attached, belongs to the caller and must outlive the cards' use of it.
std::unique_ptr<VtrDeck> SimBuildMachine(const SimMachinePlan& plan, std::vector<std::string>* problems);

// Once per process: the machine of the environment, its problems on
// standard error. Nothing changes when neither variable is set.
void SimStartMachineFromEnvironment();
