// The value interface every deck channel shares. A host reads or changes a
// channel's value by sending a command record whose Operation is get (14),
// set (15) or test (16) and whose ValueCommand names the value; ValueCmd
// lays the record's words out the way that value's operations take them
// (one form per command, valueforms.cpp), calls the channel's get or set
// of the value, and writes the answer and the marks of the fields that now
// carry data back into the record.
//
// A value's operations are found in tables: each channel class has one
// (command range, name, get, set), chained to its base class's the way an
// option table is searched through its class chain. The first row that
// serves the command with the operation asked for answers; a class leaves
// an operation to its base by leaving it empty. This class keeps a small
// set of values of its own (basevalues.cpp), forwards a few to the core's
// log and clock, and answers -1 (not supported) for everything else.
#pragma once

#include "deck/bqwcommand.h"

#include <cstddef>
#include <cstdint>

// Value commands the code names; every other number is only data.
enum BQWValue : int32_t {
    kBQWValueTimecode = 1,
    kBQWValueTimecodeSource = 7,
    kBQWValueTimecodeType = 8,
    kBQWValueInPoint = 11,
    kBQWValueOutPoint = 13,
    kBQWValueEditOn = 15,
    kBQWValueEditOff = 16,
    kBQWValuePreroll = 17,
    kBQWValuePostroll = 18,
    kBQWValueAutoMode = 19,
    kBQWValuePlayDelay = 20,
    kBQWValueAudioA = 100,  // the three audio gets answer together
    kBQWValueAudioB = 101,
    kBQWValueAudioC = 102,
    kBQWValueEditMode = 109,
    kBQWValueHostTimeBase = 900,
    kBQWValueDevice = 914,
    kBQWValueDeckLocal = 1000,
    kBQWValueSingleValue = 720,
    kBQWValueFolder = 1004,
    kBQWValueEmptyText = 1005,
    kBQWValueSelectFlag = 1010,
    kBQWValueFrameTime = 1014,
    kBQWValueClock = 1015,
    kBQWValueComPort = 1016,
    kBQWValueStoredFirst = 3000,
    kBQWValueStoredLast = 3009,
    kBQWValueLogControl = 10000,
    kBQWValueLogFirstMs = 10002,
    kBQWValueLogClockMs = 10003,
    kBQWValueLogNewestMs = 10004,
    kBQWValueLogEntry = 10005,
    kBQWValueVersion = 60000,
    kBQWValueEdition = 60001,
    kBQWValueName = 60002,
    kBQWValueModel = 60003,
    kBQWValuePortName = 60004,
    kBQWValueMaxIntChannels = 64265,
    kBQWValueAudioWords = 65536,
    kBQWValueClipCommands = 65537,
    kBQWValueSettingsTime = 65540,
    kBQWValueClockStore = 65543,
    kBQWValueCutName = 1000000,
    kBQWValueKeptA = 1100006,
    kBQWValueKeptB = 1100007,
    kBQWValueText = 1100008,
    kBQWValueRectA = 1100009,
    kBQWValueRectB = 1100010,
    kBQWValueKeptC = 1100011,
    kBQWValueKeptE = 1100012,
    kBQWValueFolderA = 1100014,
    kBQWValueTextC = 1100015,
    kBQWValueTextB = 1100016,
    kBQWValueTextD = 1100017,
    kBQWValueKeptD = 1100020,
    // Value 65537 has two gets: a text one (operation 14) and a word one
    // (operation 16); the word one reaches the operations under this number.
    kBQWValueGpiWord = -65537,
};

// Texts of the value interface hold this many characters with their end.
constexpr size_t kBQWValueTextSize = 260;
// The second text of a record begins after an 8-character clip name and
// its terminator.
constexpr size_t kBQWSecondTextOffset = 9;

// The words one value operation is given. `in` holds the values the
// command passes, `out` the record words the operation may write, each in
// the order the command's form names them; text is the record's first or
// second text (null when the form passes none), with its room.
struct BQWValueArgs {
    BQWCommand* record = nullptr;
    int32_t in[10] = {};
    int32_t* out[9] = {};
    int inCount = 0;
    int outCount = 0;
    char* text = nullptr;
    size_t textSize = 0;
};

class CBQWSettings;

// One operation of a value: the channel, the command asked for and the
// words the command's form passes. Answers -1 when not supported.
using BQWValueOperation = int (*)(CBQWSettings& channel, int32_t command, BQWValueArgs& args);

// The values of one channel class: rows in ascending command order.
struct BQWValueRow {
    int32_t first, last;
    const char* name;
    BQWValueOperation get;  // null: the base class's
    BQWValueOperation set;
};

struct BQWValueTable {
    const BQWValueTable* base;  // searched next; null for the last
    const BQWValueRow* rows;
    size_t count;
    // The row that serves the command, or null.
    const BQWValueRow* Find(int32_t command) const;
};

// Rows of a table found by binary search: each range in order, none overlapping.
template <class Row, size_t N>
constexpr bool BQWRowsInOrder(const Row (&rows)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (rows[i].first > rows[i].last || (i > 0 && rows[i].first <= rows[i - 1].last)) {
            return false;
        }
    }
    return true;
}

template <class Rows>
constexpr BQWValueTable BQWMakeValueTable(const BQWValueTable* base, const Rows& rows) {
    return BQWValueTable{base, rows, sizeof rows / sizeof rows[0]};
}

// A row's operation from a member function of the channel class,
// int Class::Operation(int32_t command, BQWValueArgs& args).
template <class Member>
struct BQWValueMemberOf;
template <class Channel>
struct BQWValueMemberOf<int (Channel::*)(int32_t, BQWValueArgs&)> {
    using Class = Channel;
};
template <auto Operation>
int BQWValueCall(CBQWSettings& channel, int32_t command, BQWValueArgs& args) {
    using Channel = typename BQWValueMemberOf<decltype(Operation)>::Class;
    return (static_cast<Channel&>(channel).*Operation)(command, args);
}
// A row's operation that a class answers as not supported, whatever its base does.
int BQWValueNotSupported(CBQWSettings& channel, int32_t command, BQWValueArgs& args);

struct BQWValueForm;
struct BQWValueFormRow;

class CBQWSettings {
public:
    CBQWSettings();
    virtual ~CBQWSettings() = default;
    CBQWSettings(const CBQWSettings&) = delete;
    CBQWSettings& operator=(const CBQWSettings&) = delete;

    // Runs one value command; answers the record's Value1 afterwards.
    int ValueCmd(BQWCommand* record);

    // The last record ValueCmd handled: operation and values as they came.
    struct LastValueCommand {
        int32_t operation = kBQWGetValue;
        int32_t value1 = 0, value2 = 0, value3 = 0;
    };
    const LastValueCommand& LastCommand() const { return m_last; }
    const char* FolderText() const { return m_folder; }

protected:
    // The channel's get and set of a value: the first row of the class
    // chain's tables that serves it; -1 when none does.
    virtual int ValueGet(int32_t command, BQWValueArgs& args);
    virtual int ValueSet(int32_t command, BQWValueArgs& args);
    // The class's table of values, chained to its base class's.
    virtual const BQWValueTable& ValueTable() const;
    // Numbers ValueCmd does not know, with the whole record.
    virtual int UnknownGet(BQWCommand* /*record*/) { return -1; }
    virtual int UnknownSet(BQWCommand* /*record*/) { return -1; }
    // Called with Value2's word before the sets of 95 and 96.
    virtual int BeforeClipSet(int32_t* /*value2*/) { return -1; }

    // The timecode-source word behind value 7.
    int32_t m_timecodeSourceWord = 0;

private:
    struct Rect {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
    };
    static int StoreText(char* member, const BQWValueArgs& args);
    int Operate(bool set, int32_t command, BQWValueArgs& args);

    // Value forms of their own (valuecmd.cpp): each runs one command's get
    // or set on the record and may add to the marks a get leaves.
    void FolderGet(BQWCommand* r, uint32_t* marks);
    void FolderSet(BQWCommand* r, uint32_t* marks);
    void EmptyTextGet(BQWCommand* r, uint32_t* marks);
    void EmptyTextSet(BQWCommand* r, uint32_t* marks);
    void SharedAudioGet(BQWCommand* r, uint32_t* marks);
    void PresetByteGet(BQWCommand* r, uint32_t* marks);
    void PresetBitGet(BQWCommand* r, uint32_t* marks);
    void BothWordsGet(BQWCommand* r, uint32_t* marks);
    void GpiGet(BQWCommand* r, uint32_t* marks);
    void GpiInputGet(BQWCommand* r, uint32_t* marks);
    void ClipSet(BQWCommand* r, uint32_t* marks);
    void FileSet(BQWCommand* r, uint32_t* marks);
    void FileListSet(BQWCommand* r, uint32_t* marks);
    void RunForm(bool set, const BQWValueForm& form, BQWCommand* r);
    // The form of a command (valueforms.cpp); null for a number no form names.
    static const BQWValueFormRow* FindForm(int32_t command);

    // The values this class keeps (basevalues.cpp).
    int ForwardGet(int32_t command, BQWValueArgs& args);
    int ForwardSet(int32_t command, BQWValueArgs& args);
    int ClearedGet(int32_t command, BQWValueArgs& args);
    int ZeroOutGet(int32_t command, BQWValueArgs& args);
    int TimecodeSourceGet(int32_t command, BQWValueArgs& args);
    int TimecodeSourceSet(int32_t command, BQWValueArgs& args);
    int WordGet(int32_t command, BQWValueArgs& args);
    int WordSet(int32_t command, BQWValueArgs& args);
    int SingleValueGet(int32_t command, BQWValueArgs& args);
    int SingleValueSet(int32_t command, BQWValueArgs& args);
    int Word729Get(int32_t command, BQWValueArgs& args);
    int Word729Set(int32_t command, BQWValueArgs& args);
    int SelectFlagGet(int32_t command, BQWValueArgs& args);
    int SelectFlagSet(int32_t command, BQWValueArgs& args);
    int ClockGet(int32_t command, BQWValueArgs& args);
    int ClockSet(int32_t command, BQWValueArgs& args);
    int StoredGet(int32_t command, BQWValueArgs& args);
    int StoredSet(int32_t command, BQWValueArgs& args);
    int LogControlSet(int32_t command, BQWValueArgs& args);
    int LogTimeGet(int32_t command, BQWValueArgs& args);
    int LogEntryGet(int32_t command, BQWValueArgs& args);
    int LogEntrySet(int32_t command, BQWValueArgs& args);
    int MaxIntChannelsGet(int32_t command, BQWValueArgs& args);
    int MaxIntChannelsSet(int32_t command, BQWValueArgs& args);
    int GpiWordGet(int32_t command, BQWValueArgs& args);
    int CutNameSet(int32_t command, BQWValueArgs& args);
    int KeptGet(int32_t command, BQWValueArgs& args);
    int KeptSet(int32_t command, BQWValueArgs& args);
    int TextGet(int32_t command, BQWValueArgs& args);
    int TextSet(int32_t command, BQWValueArgs& args);
    int RectGet(int32_t command, BQWValueArgs& args);
    int RectSet(int32_t command, BQWValueArgs& args);
    int FolderAGet(int32_t command, BQWValueArgs& args);
    int FolderASet(int32_t command, BQWValueArgs& args);
    int TextCSet(int32_t command, BQWValueArgs& args);
    int TextDGet(int32_t command, BQWValueArgs& args);
    int TextBSet(int32_t command, BQWValueArgs& args);
    int TextDSet(int32_t command, BQWValueArgs& args);

    LastValueCommand m_last;
    char m_textA[kBQWValueTextSize] = {};
    char m_textB[kBQWValueTextSize] = {};
    char m_textC[kBQWValueTextSize] = {};
    char m_textD[kBQWValueTextSize] = {};
    char m_text[kBQWValueTextSize] = {};
    char m_folder[kBQWValueTextSize] = {};
    int32_t m_words[4] = {};  // 21-24
    int32_t m_singleValue = 0;
    int32_t m_word729 = 0;
    int32_t m_selectFlag = 0;
    int32_t m_kept[5] = {0, 0, 0, 0, -1};  // 1100006, 1100007, 1100011, 1100020, 1100012
    Rect m_rects[2];
    BQWCommand m_stored[10];
    int32_t m_maxIntChannels = 0;
};
