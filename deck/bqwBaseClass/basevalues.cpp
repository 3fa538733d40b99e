// The values every channel has from the value interface itself: constants,
// words and texts it keeps, ten stored command records, the core's clock
// and log, and the count of internal channels in the settings store.
#include "deck/bqwBaseClass/bqwsettings.h"

#include "deck/bklog.h"
#include "deck/bkos.h"
#include "deck/bqwnames.h"
#include "deck/tixmlconfig.h"

#include <cstdio>
#include <cstring>

namespace {

// Rows that share this function answer 0 for a get or a set and touch neither the record nor the
// channel, which tells the caller that the value is known but has nothing behind it.
int AnswerZero(CBQWSettings&, int32_t, BQWValueArgs&) { return 0; }
// Thirty one-bits, so the answer stays positive and cannot be taken for the -1 that means not
// supported.
int AnswerAllOnes(CBQWSettings&, int32_t, BQWValueArgs&) { return 0x3FFFFFFF; }

// The count decides, not the array: a form that passes no value makes a set store 0.
int32_t In0(const BQWValueArgs& args) { return args.inCount > 0 ? args.in[0] : 0; }

// An index past outCount or a null pointer is skipped, so an operation can write an output without
// knowing whether the command's form names it.
void SetOut(BQWValueArgs& args, int index, int32_t value) {
    if (index < args.outCount && args.out[index]) {
        *args.out[index] = value;
    }
}

// Copies the whole text or nothing. Five characters need a room of 6; with a room of 5 the answer
// is -1 and the caller's buffer stays as it was.
int CopyOut(char* text, size_t room, const char* member) {
    if (text == nullptr) {
        return -1;
    }
    const size_t length = std::strlen(member);
    if (length + 1 > room) {
        return -1;
    }
    std::memcpy(text, member, length + 1);
    return 0;
}

// What a stored command record keeps: the values, the parameters and the text.
void CopyStoredFields(const BQWCommand& from, BQWCommand* to) {
    // ValueCommand is left out because a stored record keeps the time of its last set there;
    // StoredGet and StoredSet each handle that field themselves.
    to->Value1 = from.Value1;
    to->Value2 = from.Value2;
    to->Value3 = from.Value3;
    to->Param1 = from.Param1;
    to->Param2 = from.Param2;
    to->Param3 = from.Param3;
    std::memcpy(to->text, from.text, sizeof to->text);
}

// The kept words of 1100006, 1100007, 1100011, 1100020 and 1100012.
int KeptIndex(int32_t command) {
    // The slots follow the order of m_kept's initial values, so 1100012 takes the last one, which
    // starts at -1. Any unknown number would land there too; only the table rows for KeptGet and
    // KeptSet keep others out.
    switch (command) {
    case kBQWValueKeptA: return 0;
    case kBQWValueKeptB: return 1;
    case kBQWValueKeptC: return 2;
    case kBQWValueKeptD: return 3;
    default: return 4;
    }
}

// Keeps the low 32 bits, which start again at 0 after about 49.7 days, so two of these times are
// to be compared by unsigned difference and not by size.
uint32_t NowMs() { return uint32_t(bkClockMs()); }

}  // namespace

const BQWValueTable& CBQWSettings::ValueTable() const {
    using C = CBQWSettings;
    // A new row goes in at its place by number, since Find searches by halves; the negative GPI
    // number therefore comes first. This table has no base, so an empty operation ends in -1: a
    // set of 9 is not supported, while a set of 14 answers 0 and stores nothing.
    static constexpr BQWValueRow kRows[] = {
        {kBQWValueGpiWord, kBQWValueGpiWord, "GPI word", BQWValueCall<&C::GpiWordGet>, nullptr},
        {3, 6, "higher twins of 1 and 2", BQWValueCall<&C::ForwardGet>, BQWValueCall<&C::ForwardSet>},
        {kBQWValueTimecodeSource, kBQWValueTimecodeSource, "timecode source", BQWValueCall<&C::TimecodeSourceGet>,
         BQWValueCall<&C::TimecodeSourceSet>},
        {9, 10, "constant", AnswerZero, nullptr},
        {14, 14, "constant", AnswerZero, AnswerZero},
        {21, 24, "kept words", BQWValueCall<&C::WordGet>, BQWValueCall<&C::WordSet>},
        {25, 27, "not supported, outputs cleared", BQWValueCall<&C::ClearedGet>, nullptr},
        {29, 29, "constant", AnswerZero, nullptr},
        {32, 32, "constant written", BQWValueCall<&C::ZeroOutGet>, nullptr},
        {150, 150, "not supported, outputs cleared", BQWValueCall<&C::ClearedGet>, nullptr},
        {208, 213, "constant", AnswerZero, nullptr},
        {kBQWValueSingleValue, kBQWValueSingleValue, "single-value flag", BQWValueCall<&C::SingleValueGet>,
         BQWValueCall<&C::SingleValueSet>},
        {729, 729, "kept word", BQWValueCall<&C::Word729Get>, BQWValueCall<&C::Word729Set>},
        {905, 909, "not supported, outputs cleared", BQWValueCall<&C::ClearedGet>, nullptr},
        {kBQWValueSelectFlag, kBQWValueSelectFlag, "select flag", BQWValueCall<&C::SelectFlagGet>,
         BQWValueCall<&C::SelectFlagSet>},
        {kBQWValueClock, kBQWValueClock, "core clock", BQWValueCall<&C::ClockGet>, nullptr},
        {1030, 1030, "constant", AnswerZero, AnswerZero},
        {kBQWValueStoredFirst, kBQWValueStoredLast, "stored records", BQWValueCall<&C::StoredGet>,
         BQWValueCall<&C::StoredSet>},
        {kBQWValueLogControl, kBQWValueLogControl, "log control", nullptr, BQWValueCall<&C::LogControlSet>},
        {kBQWValueLogFirstMs, kBQWValueLogNewestMs, "log times", BQWValueCall<&C::LogTimeGet>, nullptr},
        {kBQWValueLogEntry, kBQWValueLogEntry, "log entry", BQWValueCall<&C::LogEntryGet>,
         BQWValueCall<&C::LogEntrySet>},
        {64004, 64005, "constant", AnswerZero, nullptr},
        {kBQWValueMaxIntChannels, kBQWValueMaxIntChannels, "internal channels", BQWValueCall<&C::MaxIntChannelsGet>,
         BQWValueCall<&C::MaxIntChannelsSet>},
        {65539, 65539, "constant", AnswerAllOnes, nullptr},
        {kBQWValueClockStore, kBQWValueClockStore, "core clock, stored", BQWValueCall<&C::ClockGet>,
         BQWValueCall<&C::ClockSet>},
        {kBQWValueCutName, kBQWValueCutName, "cut name", nullptr, BQWValueCall<&C::CutNameSet>},
        {kBQWValueKeptA, kBQWValueKeptB, "kept words", BQWValueCall<&C::KeptGet>, BQWValueCall<&C::KeptSet>},
        {kBQWValueText, kBQWValueText, "text", BQWValueCall<&C::TextGet>, BQWValueCall<&C::TextSet>},
        {kBQWValueRectA, kBQWValueRectB, "rectangles", BQWValueCall<&C::RectGet>, BQWValueCall<&C::RectSet>},
        {kBQWValueKeptC, kBQWValueKeptE, "kept words", BQWValueCall<&C::KeptGet>, BQWValueCall<&C::KeptSet>},
        {kBQWValueFolderA, kBQWValueFolderA, "folder A", BQWValueCall<&C::FolderAGet>, BQWValueCall<&C::FolderASet>},
        {kBQWValueTextC, kBQWValueTextC, "text C", nullptr, BQWValueCall<&C::TextCSet>},
        {kBQWValueTextB, kBQWValueTextB, "text B", BQWValueCall<&C::TextDGet>, BQWValueCall<&C::TextBSet>},
        {kBQWValueTextD, kBQWValueTextD, "text D", BQWValueCall<&C::TextDGet>, BQWValueCall<&C::TextDSet>},
        {kBQWValueKeptD, kBQWValueKeptD, "kept word", BQWValueCall<&C::KeptGet>, BQWValueCall<&C::KeptSet>},
    };
    static_assert(BQWRowsInOrder(kRows), "value rows in command order");
    static constexpr BQWValueTable kTable = BQWMakeValueTable(nullptr, kRows);
    return kTable;
}

// Lower commands serve their higher twins (3 and 5 are answered by 1, 4 and
// 6 by 2), so a channel that answers the lower one serves both.
int CBQWSettings::ForwardGet(int32_t command, BQWValueArgs& args) { return ValueGet(command - 2, args); }
// ValueSet starts again at the channel's own table, so a set of 5 becomes 3, comes back here and
// becomes 1. This class has no row for 1 or 2, so the answer is -1 unless a derived class serves
// them.
int CBQWSettings::ForwardSet(int32_t command, BQWValueArgs& args) { return ValueSet(command - 2, args); }

// Not supported, with the outputs a caller reads cleared first.
int CBQWSettings::ClearedGet(int32_t command, BQWValueArgs& args) {
    if (command == 25) {
        args.record->Value1 = args.record->Value3 = 0;
    } else if (command == 150) {
        if (args.text) args.text[0] = '\0';
    } else {
        // 26 and 27 clear their first two outputs to 0, 905 to 909 to -1.
        const int32_t cleared = command >= 905 ? -1 : 0;
        SetOut(args, 0, cleared);
        SetOut(args, 1, cleared);
    }
    return -1;
}

int CBQWSettings::ZeroOutGet(int32_t, BQWValueArgs& args) {
    SetOut(args, 0, 0);
    return 0;
}

int CBQWSettings::GpiWordGet(int32_t, BQWValueArgs& args) { return (args.in[0] == 0 || args.in[0] == 1) ? 1 : 0; }

int CBQWSettings::TimecodeSourceGet(int32_t, BQWValueArgs&) { return m_timecodeSourceWord; }
int CBQWSettings::TimecodeSourceSet(int32_t, BQWValueArgs& args) {
    m_timecodeSourceWord = In0(args);
    return 0;
}

// The table row admits only 21 to 24, which keeps the index within 0 to 3; widening that row means
// enlarging m_words.
int CBQWSettings::WordGet(int32_t command, BQWValueArgs&) { return m_words[command - 21]; }
int CBQWSettings::WordSet(int32_t command, BQWValueArgs& args) {
    m_words[command - 21] = In0(args);
    return 0;
}

// The set's form passes the parameter word first and the value second.
int CBQWSettings::SingleValueGet(int32_t, BQWValueArgs&) { return m_singleValue; }
int CBQWSettings::SingleValueSet(int32_t, BQWValueArgs& args) {
    m_singleValue = args.in[1];
    return 0;
}

int CBQWSettings::Word729Get(int32_t, BQWValueArgs&) { return m_word729; }
int CBQWSettings::Word729Set(int32_t, BQWValueArgs& args) {
    m_word729 = In0(args);
    // Success is 1 here but 0 for words 21 to 24, so a caller cannot test the sets for one common
    // success value.
    return 1;
}

int CBQWSettings::SelectFlagGet(int32_t, BQWValueArgs&) { return m_selectFlag; }
int CBQWSettings::SelectFlagSet(int32_t, BQWValueArgs& args) {
    // Exactly 1 switches the flag on; 2 or -1 stores 0.
    m_selectFlag = In0(args) == 1 ? 1 : 0;
    return 1;
}

// The answer turns negative once the low 32 bits pass 0x7FFFFFFF, after about 24.9 days on the
// clock, so a negative time is not a failure.
int CBQWSettings::ClockGet(int32_t, BQWValueArgs&) { return int32_t(NowMs()); }
int CBQWSettings::ClockSet(int32_t, BQWValueArgs& args) {
    // The clock is read once, so the record and the answer carry the same millisecond.
    const int32_t now = int32_t(NowMs());
    args.record->Value1 = now;
    return now;
}

int CBQWSettings::StoredGet(int32_t command, BQWValueArgs& args) {
    const BQWCommand& stored = m_stored[command - kBQWValueStoredFirst];
    CopyStoredFields(stored, args.record);
    // The command number in the caller's record gives way to the time of the slot's last set, or
    // to the constructor's -1 when it was never set.
    args.record->ValueCommand = stored.ValueCommand;
    return stored.Value1;
}

int CBQWSettings::StoredSet(int32_t command, BQWValueArgs& args) {
    BQWCommand& stored = m_stored[command - kBQWValueStoredFirst];
    CopyStoredFields(*args.record, &stored);
    // Stamped after the copy, which leaves this field alone; the caller's command number is not
    // kept.
    stored.ValueCommand = int32_t(NowMs());
    return stored.Value1;
}

// The log's values answer 0 while its list is switched off.
int CBQWSettings::LogControlSet(int32_t, BQWValueArgs& args) {
    if (!bkLogSettings().enableList) {
        return 0;
    }
    return LogControl(In0(args), args.text, args.textSize);
}

int CBQWSettings::LogTimeGet(int32_t command, BQWValueArgs&) {
    if (!bkLogSettings().enableList) {
        return 0;
    }
    // 10003, the middle number of the row, takes the last branch and answers the log's clock.
    const uint64_t ms = command == kBQWValueLogFirstMs ? LogFirstMessageMs()
                        : command == kBQWValueLogNewestMs ? LogNewestEntryMs()
                                                          : LogClockMs();
    return int32_t(uint32_t(ms));
}

// Number and layout in; number, date, day, time, seconds, code and the text out.
int CBQWSettings::LogEntryGet(int32_t, BQWValueArgs& args) {
    if (!bkLogSettings().enableList) {
        return 0;
    }
    // The code arrives unsigned in a local and is then written as the sixth output, if the form
    // passes one.
    uint32_t code = 0;
    size_t length = 0;
    const int answer = LogGet(args.in[0], args.in[1], args.out[0], args.out[1], args.out[2], args.out[3], args.out[4],
                              &code, args.text, args.textSize, &length);
    SetOut(args, 5, int32_t(code));
    return answer;
}

int CBQWSettings::LogEntrySet(int32_t, BQWValueArgs& args) {
    if (!bkLogSettings().enableList) {
        return 0;
    }
    bkReport(uint32_t(In0(args)), args.text ? args.text : "");
    return 0;
}

int CBQWSettings::MaxIntChannelsGet(int32_t, BQWValueArgs&) {
    // The last argument selects the direction, 0 to read and 1 to write. Each get reads the store
    // again, so the member is only a landing place and not a cache.
    TiXmlConfig::AccessDword(kConfigProcessStore, kConfigKeyPath, "MaxIntChannels", &m_maxIntChannels, 0);
    return m_maxIntChannels;
}

int CBQWSettings::MaxIntChannelsSet(int32_t, BQWValueArgs& args) {
    const int32_t v = In0(args);
    m_maxIntChannels = v;
    TiXmlConfig::AccessDword(kConfigProcessStore, kConfigKeyPath, "MaxIntChannels", &m_maxIntChannels, 1);
    // A count of 3 visits Internal1 to Internal3. A count of 0 or less is stored but visits none,
    // and lowering the count leaves the higher channels' entries as they are.
    for (int i = 1; i <= v; ++i) {
        char key[64];
        std::snprintf(key, sizeof key, "BQW\\Internal%d", i);
        // Reset on each pass, so a read that leaves it alone counts as not enabled and not as the
        // previous channel's value.
        int32_t enabled = 0;
        TiXmlConfig::AccessDword(kConfigProcessStore, key, "Enabled", &enabled, 0);
        // An entry that already holds a non-zero value is not rewritten.
        if (enabled == 0) {
            enabled = 1;
            TiXmlConfig::AccessDword(kConfigProcessStore, key, "Enabled", &enabled, 1);
        }
    }
    // One flush after the loop covers the count and all the channel entries.
    TiXmlConfig::Flush(kConfigProcessStore);
    return v;
}

int CBQWSettings::CutNameSet(int32_t, BQWValueArgs& args) {
    if (args.text) {
        BQWCutName(args.text, int(kBQWValueTextSize));
    }
    return 1;
}

// The word itself is the answer, so 1100012 answers -1 until it is set.
int CBQWSettings::KeptGet(int32_t command, BQWValueArgs&) { return m_kept[KeptIndex(command)]; }
int CBQWSettings::KeptSet(int32_t command, BQWValueArgs& args) {
    const int32_t v = In0(args);
    m_kept[KeptIndex(command)] = v;
    return v;
}

int CBQWSettings::TextGet(int32_t, BQWValueArgs& args) {
    // Success is 1 for this text, while folder A and texts B to D answer 0.
    return CopyOut(args.text, args.textSize, m_text) == 0 ? 1 : -1;
}
int CBQWSettings::TextSet(int32_t, BQWValueArgs& args) { return StoreText(m_text, args) == 0 ? 1 : -1; }

// Only the words the caller asked for (non-zero) are filled.
int CBQWSettings::RectGet(int32_t command, BQWValueArgs& args) {
    const Rect& rect = m_rects[command - kBQWValueRectA];
    if (args.out[0] && *args.out[0] != 0) *args.out[0] = rect.top;
    if (args.out[1] && *args.out[1] != 0) *args.out[1] = rect.right - rect.left;
    if (args.out[2] && *args.out[2] != 0) *args.out[2] = rect.bottom - rect.top;
    // Left has no output word; it is the answer itself, beside top, width and height.
    return rect.left;
}

// x, y, width, height as the dispatcher passes them.
int CBQWSettings::RectSet(int32_t command, BQWValueArgs& args) {
    Rect& rect = m_rects[command - kBQWValueRectA];
    // Left and right are rounded down to even numbers, and left must come first because right is
    // built on it. With x 101 and width 51, left is 100 and right 150, so the width reads back as
    // 50. Top and height are kept exactly.
    rect.left = args.in[0] & ~1;
    rect.top = args.in[1];
    rect.right = (rect.left + args.in[2]) & ~1;
    rect.bottom = rect.top + args.in[3];
    return 1;
}

int CBQWSettings::FolderAGet(int32_t, BQWValueArgs& args) {
    return CopyOut(args.text, args.textSize, m_textA) == 0 ? 0 : -1;
}

int CBQWSettings::FolderASet(int32_t, BQWValueArgs& args) {
    char folder[kBQWValueTextSize];
    if (StoreText(folder, args) != 0) {
        return -1;
    }
    // The result is not looked at: an answer of 0 says that the text was kept, not that the folder
    // exists.
    bkOSCreateDirectory(folder);
    // Fits because StoreText has already held the text to the size both arrays share.
    std::strcpy(m_textA, folder);
    return 0;
}

// The table row has no get, so in this class text C can be set but not read back.
int CBQWSettings::TextCSet(int32_t, BQWValueArgs& args) { return StoreText(m_textC, args) == 0 ? 0 : -1; }
// Text B's get answers text D, as it always has.
int CBQWSettings::TextDGet(int32_t, BQWValueArgs& args) {
    return CopyOut(args.text, args.textSize, m_textD) == 0 ? 0 : -1;
}
// Kept apart from text D, so setting text B does not change what its get answers.
int CBQWSettings::TextBSet(int32_t, BQWValueArgs& args) { return StoreText(m_textB, args) == 0 ? 0 : -1; }
int CBQWSettings::TextDSet(int32_t, BQWValueArgs& args) { return StoreText(m_textD, args) == 0 ? 0 : -1; }

// A value text holds what fits its member with its end; a longer one is
// refused rather than cut or overrun.
int CBQWSettings::StoreText(char* member, const BQWValueArgs& args) {
    if (args.text == nullptr) {
        return -1;
    }
    const size_t length = strnlen(args.text, args.textSize);
    // A length equal to textSize means that no terminator was found within the room, which also
    // refuses a room of 0. With enough room, 259 characters are accepted and 260 refused, and the
    // member is then left unchanged.
    if (length >= kBQWValueTextSize || length == args.textSize) {
        return -1;
    }
    std::memcpy(member, args.text, length + 1);
    return 0;
}
