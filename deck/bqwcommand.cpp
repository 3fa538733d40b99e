/*
 * Brings a whole command record to a known state, header and text included, so a builder need set
 * only the fields its request uses.
 */
#include "deck/bqwcommand.h"

#include <cstring>

void BQWInitCommand(BQWCommand* command) {
    std::memset(command, 0, sizeof *command);
    command->tag = kBQWCommandTag;
    command->size = kBQWCommandSize;
    command->reserved = -1;
    command->Operation = kBQWCue;
    command->flags = 0;
    command->speed = kBQWSpeedNotGiven;
    command->Param1 = command->Param2 = command->Param3 = -1;
    command->ValueCommand = 0;
    command->Value1 = command->Value2 = command->Value3 = -1;
}
