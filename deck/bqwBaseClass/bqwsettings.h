// The value interface every deck channel shares. A host reads or changes a
// channel's value by sending a command record whose Operation is get (14),
// set (15) or test (16) and whose ValueCommand names the value; ValueCmd
// lays the record's words out the way that value's operations take them,
// calls the channel's get or set of the value, and writes the answer and
// the marks of the fields that now carry data back into the record.
//
// The operations are found by command number: ValueGet and ValueSet of the
// channel class (virtual), which answer their own values and hand the rest
// to their base class. This class keeps a small set of values of its own,
// forwards a few to the core's log and clock, and answers -1 (not
// supported) for everything else.
#pragma once

#include "deck/bqwcommand.h"

#include <cstddef>
#include <cstdint>

// Value commands the code names; every other number is only data.
enum BQWValue : int32_t {
    kBQWValueTimecode = 1,
    kBQWValueTimecodeSource = 7,
    kBQWValueTimecodeType = 8,
    kBQWValueSingleValue = 720,
    kBQWValueFolder = 1004,
    kBQWValueEmptyText = 1005,
    kBQWValueSelectFlag = 1010,
    kBQWValueClock = 1015,
    kBQWValueComPort = 1016,
    kBQWValueStoredFirst = 3000,
    kBQWValueStoredLast = 3009,
    kBQWValueLogControl = 10000,
    kBQWValueLogEntry = 10005,
    kBQWValueMaxIntChannels = 64265,
    kBQWValueClockStore = 65543,
    kBQWValueCutName = 1000000,
    kBQWValueText = 1100008,
    kBQWValueRectA = 1100009,
    kBQWValueRectB = 1100010,
    kBQWValueFolderA = 1100014,
    kBQWValueTextC = 1100015,
    kBQWValueTextB = 1100016,
    kBQWValueTextD = 1100017,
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
    // The channel's get and set of a value; -1 when it does not support
    // it. A channel class answers its own values and passes the rest on to
    // its base class.
    virtual int ValueGet(int32_t command, BQWValueArgs& args);
    virtual int ValueSet(int32_t command, BQWValueArgs& args);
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
    int OwnGet(int32_t command, BQWValueArgs& args, bool* handled);
    int OwnSet(int32_t command, BQWValueArgs& args, bool* handled);
    static int StoreText(char* member, const BQWValueArgs& args);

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
    int32_t m_kept[4] = {};  // 1100006, 1100007, 1100011, 1100020
    int32_t m_kept12 = -1;
    Rect m_rects[2];
    BQWCommand m_stored[10];
    int32_t m_maxIntChannels = 0;
};
