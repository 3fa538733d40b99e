// Every value command's form: how its get and its set take the record, and
// the fields a get fills. Rows are in command order; a number no row names
// goes to the channel's catch-all operations.
#include "deck/bqwBaseClass/valueforms.h"

#include <algorithm>

namespace {

// Turns a value command's number into two step lists, one for a get and one for a set, that say
// how the record's words and text become the arguments of a channel operation. Small constexpr
// builders make the steps and forms, so the table is constant data. ValueCmd asks FindForm for the
// row, RunForm passes the chosen form to LayOut, and LayOut walks the steps from left to right,
// reaching the record's words through BQWFormWord. Commands that no step list can describe name a
// CBQWSettings method instead.
constexpr BQWWord V1 = BQWWord::V1, V2 = BQWWord::V2, V3 = BQWWord::V3, P1 = BQWWord::P1, P2 = BQWWord::P2,
                  P3 = BQWWord::P3, RW = BQWWord::RW, SW = BQWWord::SW, OP = BQWWord::OP, VC = BQWWord::VC;

// LayOut copies the word's value at this step, so In, Const and Flag steps number the operation's
// inputs in the order written: the set of 301 gives in[0] = Param1, in[1] = Value1, in[2] =
// Value2. Swapping two steps swaps arguments with no compile error. ValueCmd resets the Params to
// -1 first unless kBQWFlagKeepParams is set, and In(P1) then passes -1.
constexpr BQWFormStep In(BQWWord w) { return {BQWFormStep::kIn, w, 0}; }
// Passes the word's address, so the operation writes straight into the record. Outputs are
// numbered apart from inputs: the get of 64000 lists V1, V3, V2, VC, which makes out[1] Value3 and
// out[2] Value2.
constexpr BQWFormStep Out(BQWWord w) { return {BQWFormStep::kOut, w, 0}; }
constexpr BQWFormStep Const(int32_t value) { return {BQWFormStep::kConst, V1, value}; }
// The operation receives 1 or 0, not the bit itself: flags 0x40001 with Flag(0x40000) pass 1. V1
// only fills the slot, since LayOut does not read the word of a flag, constant or text step.
constexpr BQWFormStep Flag(uint32_t mask) { return {BQWFormStep::kFlag, V1, int32_t(mask)}; }
// Written into the record during layout, before the call, so the word keeps this value when the
// operation leaves it alone. An In step of the same word sees it only when it stands later in the
// list.
constexpr BQWFormStep Preset(BQWWord w, int32_t value) { return {BQWFormStep::kPreset, w, value}; }
// Text has its own fields in the arguments, so this step's place among the In and Out steps makes
// no difference.
constexpr BQWFormStep Text1{BQWFormStep::kText1, V1, 0};
// Starts kBQWSecondTextOffset into the same text area, with the size reduced to match. It fills
// the same fields as Text1, so a form with both would pass only the later one.
constexpr BQWFormStep Text2{BQWFormStep::kText2, V1, 0};
// Adds no argument: LayOut sets args.record for every form before it looks at the steps, so
// Call(Record) and Call() reach the operation alike.
constexpr BQWFormStep Record{BQWFormStep::kRecord, V1, 0};

template <class... Steps>
constexpr BQWValueForm MakeForm(BQWValueForm::How how, Steps... steps) {
    BQWValueForm form{};
    form.how = how;
    // The extra empty step keeps the array from having zero elements for a form without steps,
    // such as Call(), which C++ does not allow. It is not copied: Call(In(V1)) makes a list of two
    // and copies one.
    const BQWFormStep list[] = {steps..., BQWFormStep{}};
    for (size_t i = 0; i < sizeof...(Steps); ++i) {
        // The longest form in the table, the set of 1100013, has ten steps. A form too long for
        // the steps array fails to compile, because a write past its end is not a constant
        // expression.
        form.steps[i] = list[i];
    }
    form.count = uint8_t(sizeof...(Steps));
    return form;
}
// RunForm stores the operation's answer in Value1 after the call, so it replaces anything written
// there through an Out(V1) step.
template <class... S>
constexpr BQWValueForm Call(S... steps) { return MakeForm(BQWValueForm::kCall, steps...); }
// The return value is ignored and Value1 stays as the caller or the operation left it. The get of
// 31 relies on this to answer through Out(V1).
template <class... S>
constexpr BQWValueForm Drop(S... steps) { return MakeForm(BQWValueForm::kCallDropAnswer, steps...); }
// ValueCmd calls the method in place of RunForm, so the method sets Value1 itself. It also
// receives the address of the marks and may add to them, as GpiGet does; for a set they start at
// 0.
constexpr BQWValueForm Special(BQWSpecialForm special) {
    BQWValueForm form{};
    form.how = BQWValueForm::kSpecial;
    form.special = special;
    return form;
}
// RunForm returns at once, so Value1 goes back as the caller sent it.
constexpr BQWValueForm kNoCall = MakeForm(BQWValueForm::kNoCall);
// Value1 becomes -1 without a call. ValueCmd then turns a test's answer into 0, and for a
// kBQWGetValue clears the flags and text and sets Value2 and Value3 to -1.
constexpr BQWValueForm kNotSupported = MakeForm(BQWValueForm::kNotSupported);

// Marks of the fields a get filled.
constexpr uint32_t kV1 = kBQWFlagValue1, kV12 = kV1 | kBQWFlagValue2, kV123 = kV12 | kBQWFlagValue3,
                   kT = kBQWFlagClipName, kP = kBQWFlagKeepParams, kX = kBQWFlagNode;

}  // namespace

// Gives an address inside the record, which LayOut reads for In, writes for Preset and hands on
// for Out. It is good only while the record lives, and r must not be null; ValueCmd turns a null
// record away first.
int32_t* BQWFormWord(BQWCommand* r, BQWWord word) {
    switch (word) {
    case BQWWord::V1: return &r->Value1;
    case BQWWord::V2: return &r->Value2;
    case BQWWord::V3: return &r->Value3;
    case BQWWord::P1: return &r->Param1;
    case BQWWord::P2: return &r->Param2;
    case BQWWord::P3: return &r->Param3;
    case BQWWord::RW: return &r->reserved;
    case BQWWord::SW: return &r->speed;
    // A get can replace the command words too, as 50001 does through OP and VC. ValueCmd copies
    // the command number and the choice of get or set before the form runs, but reads Operation
    // again afterwards.
    case BQWWord::OP: return &r->Operation;
    case BQWWord::VC: return &r->ValueCommand;
    }
    // Reached only when word matches none of the cases.
    return &r->Value1;
}

// Finds the last row that starts at or below the command, then checks that its range reaches that
// far. Null sends ValueCmd to UnknownGet or UnknownSet. As a member, it can take the addresses of
// the class's special methods whatever their access.
const BQWValueFormRow* CBQWSettings::FindForm(int32_t command) {
    using C = CBQWSettings;
    // Static, so the returned row outlives the call. A row holds the first and last command, both
    // included, then the get form, the set form and the get's marks. Marks of 0 leave the record's
    // flags as they came; others clear the relative bits and are added. kP sets
    // kBQWFlagKeepParams, so a record sent again with those flags does not have its Params reset
    // to -1.
    static constexpr BQWValueFormRow kForms[] = {
        {1, 6, Call(), Call(In(V1)), kV1},
        {7, 10, Call(Out(V2)), Call(In(V1)), kV12},
        {11, 24, Call(), Call(In(V1)), kV1},
        {25, 25, Call(Record), Call(Record), kV1},
        {26, 27, Call(Out(V2), Out(V1)), Call(In(V2), In(V1)), kV1},
        {28, 28, Call(Record), Call(Record), kV1},
        {29, 30, Drop(), Drop(In(V1)), 0},
        {31, 31, Drop(Out(V1), Out(V2), Out(V3), Text1), Drop(In(V1), In(V2), In(V3)), 0},
        {32, 32, Drop(Out(V1)), Drop(In(V1)), 0},
        {33, 34, Drop(Record), Drop(Record), 0},
        {90, 92, Call(Text1, Record), Call(Text1, Record), kV1 | kT},
        {93, 94, Call(Record), Call(Record), kV123 | kT},
        {95, 96, Call(Text1, Record), Special(&C::ClipSet), kV123 | kT},
        {97, 97, Call(Record), Call(Record), kV123 | kT},
        {100, 102, Special(&C::SharedAudioGet), Call(In(V1)), kV1 | kP},
        {103, 105, Call(Out(V2)), Call(In(V1)), kV12},
        {106, 106, Special(&C::PresetByteGet), Call(In(V1)), kV12},
        {107, 107, Special(&C::PresetBitGet), Call(In(V1)), kV12},
        {108, 109, Call(Out(V2)), Call(In(V1)), kV12},
        {150, 155, Call(In(V1), Out(V2), Text1), Call(In(V1), In(V2), Text1), kV12 | kT},
        {156, 156, Call(In(V1)), Call(In(V1)), kV12 | kT},
        {200, 201, Call(In(P2), Out(V2)), Call(In(P2), In(V1)), kV12},
        {202, 207, Call(Preset(V2, 0), Preset(V3, 0x10000), In(P2), Out(V2), Out(V3)), Call(In(P2), In(V1)), kV123},
        {208, 208, Call(), Call(In(V1)), kV1},
        {209, 210, Call(Out(V2)), Call(In(V1)), kV12},
        {211, 211, Call(), Call(In(V1)), kV1},
        {212, 213, Call(Out(V2)), Call(In(V1)), kV12},
        {214, 214, Call(Preset(V2, 0), Preset(V3, 0x10000), In(P2), Out(V2), Out(V3)), Call(In(P2)), kV123},
        {215, 224, Call(In(P2), Out(V2)), Call(In(P2), In(V1)), kV12},
        {225, 225, Call(Out(V1), Out(V2), Out(V3), Out(P2)), Call(), kV12},
        {226, 227, Call(In(P2), Out(V1)), Call(In(P2), In(V1)), kV1},
        {228, 228, Call(Out(V1), Out(V2), Out(V3)), Call(In(V1)), kV1},
        {229, 230, Call(Out(V1), Out(V2)), Call(In(V1)), kV1},
        {300, 300, Call(In(P1)), Call(In(P1), In(V1)), kV1},
        {301, 301, Call(In(P1), Out(V2), Out(V3)), Call(In(P1), In(V1), In(V2)), kV123},
        {302, 306, Call(In(P1)), Call(In(P1), In(V1)), kV1},
        {307, 311, Call(), Call(In(V1)), kV1},
        {312, 312, Call(Record), Call(Record), kV1},
        {400, 400, Call(In(P1), Out(V2)), Call(In(RW), In(V1)), kV12},
        {401, 401, Call(In(P1), Out(V2)), Call(In(P1), In(V1)), kV12},
        {402, 407, Call(Preset(V2, 0), Preset(V3, 0x10000), In(P1), Out(V2), Out(V3)), Call(In(P1), In(V1)), kV123},
        {408, 411, Call(In(P1), Out(V2)), Call(In(P1), In(V1)), kV12},
        {412, 412, Call(Preset(V2, 0), In(P1), Out(V2)), Call(In(P1), In(V1)), kV12},
        {413, 413, Call(In(P1), Out(V2)), Call(In(P1), In(V1)), kV12},
        {414, 414, Call(Preset(V2, 0), In(P1), Out(V2)), Call(In(P1), In(V1)), kV12},
        {415, 416, Call(Preset(V2, 0), Preset(V3, 0x10000), In(P1), Out(V2)), Call(In(P1), In(V1)), kV123},
        {417, 417, Call(Preset(V2, 0), In(P1), Out(V2)), Call(In(P1), In(V1)), kV12},
        {500, 505, Call(Preset(V2, 0), Preset(V3, 0x10000), In(P1), Out(V2), Out(V3)), Call(In(P1), In(V1)), kV123},
        {506, 508, Call(In(P1), Out(V2)), Call(In(P1), In(V1)), kV12},
        {600, 600, Call(In(P1), Out(V2)), Call(In(P1), In(V1)), kV12},
        {601, 602, Call(In(RW), Out(V2)), Call(In(RW), In(V1)), kV12},
        {603, 603, Call(In(P1), Out(V2)), Call(In(P1), In(V1)), kV12},
        {604, 605, Call(In(P1), Out(V2), Out(V3)), Call(In(P1), In(V1)), kV123},
        {606, 607, Call(In(P1), Out(V2)), Call(In(P1), In(V1)), kV12},
        {608, 610, Call(In(RW), Out(V2), Out(V3)), Call(In(RW), In(V1)), kV123},
        {611, 612, Call(), Call(In(V1)), kV1},
        {700, 719, Call(In(P1), Out(V2)), Call(In(RW), In(V1)), kV12},
        {720, 720, Call(In(P1), Out(V2)), Call(In(P1), In(V1)), kV12},
        {721, 721, Call(In(P1), In(V2)), Call(In(P1), In(V1)), kV12},
        {722, 722, Special(&C::BothWordsGet), Call(In(RW), In(V1)), kV12},
        {723, 726, Call(In(P1), Out(V2)), Call(In(RW), In(V1)), kV12},
        {727, 728, Call(In(P1), Out(V2)), Call(In(P1), In(V1)), kV12},
        {729, 729, Call(), Call(In(V1)), kV1},
        {730, 739, Call(Record), Call(Record), 0},
        {900, 900, Call(Out(V2), Text1), Call(In(V1)), kV12 | kT},
        {901, 901, Call(Out(V2), Out(V1)), Call(In(V1)), kV12},
        {902, 903, Call(Out(V2), Out(V3)), Call(In(V1)), kV123},
        {904, 904, Call(Out(V2)), Call(In(V1)), kV12},
        {905, 909, Call(Out(V2), Out(V3)), Call(In(V1)), kV123},
        {910, 913, Call(), Call(In(V1)), kV1},
        {914, 914, Call(Text1), Call(In(V1)), kV1},
        {915, 915, Call(), Call(In(V1)), kV1},
        {916, 916, Call(Out(V2)), Call(In(V1)), kV12},
        {1000, 1000, Call(), Call(In(V1)), kV1},
        {1001, 1002, Call(In(V1), Out(V2), Text1), Call(In(V1)), kV12 | kT},
        {1003, 1003, Call(), Call(In(V1)), kV1},
        {1004, 1004, Special(&C::FolderGet), Special(&C::FolderSet), kV1 | kT},
        {1005, 1005, Special(&C::EmptyTextGet), Special(&C::EmptyTextSet), kV1 | kT},
        {1006, 1006, Call(Out(V2)), Call(In(V1)), kV12},
        {1007, 1008, Call(In(V1), Out(V2), Text1), Call(In(V1)), kV12 | kT},
        {1009, 1010, Call(), Call(In(V1)), kV1},
        {1011, 1012, Call(In(V1), Out(V2), Text1), Call(In(V1)), kV12 | kT},
        {1013, 1013, Call(), Call(In(V1)), kV1},
        {1014, 1014, Call(Out(V2), Out(V3)), Call(In(V1), In(V2), In(V3)), kV123},
        {1015, 1015, Call(), Call(In(V1)), kV1},
        {1016, 1016, Call(Out(V2)), Call(In(V1)), kV12},
        {1017, 1023, Call(), Call(In(V1)), kV1},
        {1028, 1029, Call(Out(V2)), kNotSupported, kV12},
        {1030, 1030, Call(), Call(In(V1)), 0},
        {3000, 3009, Call(Record), Call(Record), 0},
        {10000, 10000, Call(Out(V1), Out(V2), Out(V3)), Call(In(V1), In(V2), In(V3), Text1), kV123},
        {10001, 10001, Call(Text1), Call(Text1), kV1 | kT},
        {10002, 10004, Call(), Call(), kV1},
        {10005, 10005, Call(In(V1), In(SW), Out(V1), Out(VC), Out(P2), Out(P1), Out(P3), Out(V2), Text1),
         Call(In(V2), Text1), kV1 | kP | kX},
        {20000, 20000, Call(Out(V1), Out(V2), Out(V3), Out(P3)), kNoCall, kV123 | kP},
        {50000, 50000, Call(), Call(In(V1)), kV1},
        {50001, 50001, Call(Out(OP), Out(VC), Out(V1), Out(V3), Out(V2), Text1), Call(), kV123 | kT | kX},
        {50002, 50002, Call(Text1, Out(V1), Out(V2), Out(V3)), Call(Text1), kV123 | kT},
        {50003, 50003, Call(Text1), Call(Text1, In(V2), In(V3)), kV1 | kT},
        {50004, 50005, Call(Text1), Call(Text1), kV1},
        {50006, 50006, Call(), Call(), kV1},
        {50007, 50008, Call(Text1, Out(V2)), Call(Text1), 0},
        {50009, 50011, Call(Text1, Out(V2)), kNotSupported, 0},
        {60000, 60003, Call(Text1), Call(), kV1 | kT},
        {60004, 60004, Call(Text1, In(V1)), Call(Text1), kV1 | kT},
        {64000, 64000, Call(Out(V1), Out(V3), Out(V2), Out(VC)), Call(In(V1), In(V3), In(V2), Const(64000)),
         kV123 | kX},
        {64001, 64001, Call(Out(V1), Out(V3), Out(V2)), Call(In(V1), In(V3), In(V2)), kV123},
        {64002, 64002, Call(Out(V1)), Call(In(V1)), kV1},
        {64003, 64003, Call(In(V1), Text1), Call(In(V1), Text1), kV1 | kT},
        {64004, 64005, Call(), Call(In(V1)), kV1 | kT},
        {64250, 64250, Call(Text1), Call(), kV1 | kT | kX},
        {64251, 64253, Call(Record), Call(), kV123 | kT | kX},
        {64256, 64261, Call(Record), Call(Record), 0},
        {64265, 64265, Call(), Call(In(V1)), 0},
        {65536, 65536, Call(Out(P1), Out(P2), Out(P3)), Call(In(P1), In(P2), In(P3)), kV1 | kP | kX},
        {65537, 65537, Special(&C::GpiGet), Call(In(V1)), kV1},
        {65538, 65539, Call(), Call(In(V1)), kV1},
        {65540, 65540, Call(Record), Call(Record), kV1},
        {65541, 65541, Special(&C::GpiInputGet), Call(In(P1), In(P2), In(P3)), kV1 | kP},
        {65542, 65542, Call(Out(P1), Out(P2), Out(P3)), Call(In(P1), In(P2), In(P3)), kV1 | kP},
        {65543, 65543, Call(Record), Call(Record), kV1},
        {65544, 65544, Call(), Call(In(V1)), kV1},
        {65545, 65545, Call(), Call(In(V1), In(V2)), kV1},
        {100000, 100000, Call(), Call(), kV1 | kT},
        {100001, 100004, Call(Text1), Special(&C::FileSet), kV1 | kT},
        {100005, 100006, kNotSupported, Call(Text1), 0},
        {900000, 900000, Call(Text1), Special(&C::FileListSet), kV1 | kT},
        {900001, 900001, Call(), Call(), kV1},
        {900002, 900002, Call(In(V1), Text1, Out(V2)), Call(), kV1 | kT},
        {900003, 900003, Call(), Call(Text1, In(V1)), kV1},
        {900004, 900004, Call(), Call(Text1), kV1},
        {900005, 900005, Call(Text1), Call(Text1, Out(V1)), kV1},
        {900006, 900006, Call(), Call(Text1), kV1},
        {1000000, 1000000, Call(Text1, In(V1), In(V2), Flag(0x40000)), Call(Text1, In(V1), Flag(0x40000)), 0},
        {1000001, 1000001, Call(Text1, In(V1)), kNotSupported, kV1},
        {1000002, 1000002, Call(Text1), Call(Text1), kV1},
        {1000004, 1000004, Call(In(V1), Text1), Call(In(V1), Text1), kV1},
        {1000005, 1000005, Call(Out(V1), Out(V2), Out(V3), Text1), Call(In(V1), In(V2), In(V3), Text1), kV1},
        {1000006, 1000006, kNoCall, Call(In(V1), In(V2), In(V3), Text1), 0},
        {1000007, 1000008, Call(In(V2), In(V3), In(SW), Text1), Call(In(V1), Text1), kV1},
        {1100000, 1100004, Call(Record), Call(Record), 0},
        {1100006, 1100007, Call(), Call(In(V1)), 0},
        {1100008, 1100008, Call(Text1), Call(Text2), 0},
        {1100009, 1100010, Call(Out(V2), Out(V3), Out(SW)), Call(In(V1), In(V3), In(V2), In(SW)), 0},
        {1100011, 1100012, Call(), Call(In(V1)), 0},
        {1100013, 1100013, Call(Out(V2), Out(V3)),
         Call(In(V2), In(V3), In(V1), In(SW), Text2, Flag(0x1), In(P1), In(P2), Flag(0x4000), Flag(0x80000)), 0},
        {1100014, 1100014, Call(Text2), Call(Text2), 0},
        {1100015, 1100015, kNoCall, Call(Text2), 0},
        {1100016, 1100017, Call(Text2), Call(Text2), 0},
        {1100020, 1100020, Call(), Call(In(V1)), 0},
        {2147418114, 2147418114, kNoCall, Call(In(V2), In(V3), In(V1)), 0},
    };
    // The binary search is right only on sorted rows, so a new row must go in at its number's
    // place, not at the end.
    static_assert(BQWRowsInOrder(kForms), "forms in command order");
    const BQWValueFormRow* end = kForms + sizeof kForms / sizeof kForms[0];
    // Gives the first row that starts above the command, one past the row wanted: for 1025 that is
    // the row of 1028, and for 2147418114 it is end.
    const BQWValueFormRow* at = std::upper_bound(
        kForms, end, command, [](int32_t c, const BQWValueFormRow& row) { return c < row.first; });
    // No row starts at or below the command, as with 0 or a negative number, and stepping back
    // would leave the table.
    if (at == kForms) {
        return nullptr;
    }
    --at;
    // The row may end before the command: 1025 lands on 1017 to 1023 and gives null, while 1020
    // gives that row.
    return command <= at->last ? at : nullptr;
}
