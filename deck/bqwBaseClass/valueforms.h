// How a value command's get and set take the record: one form per command,
// each a list of typed steps read in order (a record word passed in, a
// word the operation writes, the first or second text, a constant, a flag
// bit as 0 or 1, a word written before the call), or a form of its own.
#pragma once

#include "deck/bqwBaseClass/bqwsettings.h"

#include <cstdint>

// The record's words a form names.
enum class BQWWord : uint8_t { V1, V2, V3, P1, P2, P3, RW, SW, OP, VC };

struct BQWFormStep {
    enum Kind : uint8_t { kNone, kIn, kOut, kText1, kText2, kRecord, kConst, kFlag, kPreset };
    Kind kind = kNone;
    BQWWord word = BQWWord::V1;
    int32_t value = 0;  // the constant, the flag's mask, or the word written
};

// A form of its own: runs the whole command on the record and may add to
// the marks a get leaves.
using BQWSpecialForm = void (CBQWSettings::*)(BQWCommand* record, uint32_t* marks);

struct BQWValueForm {
    enum How : uint8_t {
        kCall,            // the operation's answer goes to Value1
        kCallDropAnswer,  // Value1 keeps what the caller put there
        kNoCall,          // nothing runs
        kNotSupported,    // Value1 := -1 without a call
        kSpecial,
    };
    How how = kCall;
    uint8_t count = 0;
    BQWFormStep steps[10] = {};
    BQWSpecialForm special = nullptr;
};

struct BQWValueFormRow {
    int32_t first, last;
    BQWValueForm get, set;
    uint32_t getMarks;  // the fields a get fills
};

// The word of the record a step names.
int32_t* BQWFormWord(BQWCommand* record, BQWWord word);
