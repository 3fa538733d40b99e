// What the codecs offer: one entry per conversion (codecEntry) and a list of
// status texts. Each codec node fills one when it opens; the codec pack
// merges those of all its codec nodes into one, in which every entry names
// the codec node that serves it (property 14).
//
// Element n of a list property addresses entry n:
//   1  source four-character code, the format taken (32-bit, zero-extended)   0
//   2  target four-character code, the format made (32-bit, zero-extended)    0
//   3  coded width the entry is limited to, 0 for any (zero-extended)         0
//   4  coded height, 0 for any (zero-extended)                                0
//   5  display width of the picture served (zero-extended)                    0
//   6  display height (zero-extended)                                         0
//   7  field order, 0 progressive, 1 lower first, 2 upper first; other values
//      store 0 (sign-extended)                                      3 (not set)
//   8  the conversion's name as users see it (path)                       empty
//   9  direction: 1 encode (source uncompressed), 2 decode; any other value
//      stores 0 and answers 8 (sign-extended)                                 0
//  10  the codec offers a configuration dialog (flag)                         0
//  11  the codec offers an about box (flag)                                   0
//  12  the codec family's own number for the codec (64-bit)                   0
//  13  a second such number (64-bit)                                          0
//  14  index of the codec node inside the codec pack; -1 in a codec node's
//      own record (32-bit, sign-extended)                                    -1
//  15  the codec family's word: "avi", "quicktime", "Avid DNX", "cineform",
//      "mainconcept" (path)                                               empty
//  16  number of entries (read only; QueryType64, or QueryType64N element 0)
//  17  text n of the status list, "MainConcept Codec found" (path)
//  18  number of texts (read only, as 16)
//
// A setter first reserves the element (ReserveEntry): the list grows to
// n + 1 entries with defaults, at most 1024; n of 1024 or more (or
// negative) answers 8 and changes nothing. A reader first checks it
// (CheckEntry): 8 for an element beyond the list, the output untouched.
#pragma once

#include "streams/core/entrylist.h"
#include "streams/values/interlace.h"
#include "streams/core/streamsdata.h"

#include <cstdint>

class codecEntry {
public:
    virtual ~codecEntry() = default;

    uint32_t source = 0;
    uint32_t target = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t displayWidth = 0;
    uint32_t displayHeight = 0;
    StreamsInterlace fieldOrder;
    StreamsPath name;
    int32_t direction = 0;
    int32_t configurable = 0;
    int32_t hasAbout = 0;
    int64_t codecNumber = 0;
    int64_t codecNumber2 = 0;
    int32_t packIndex = -1;
    StreamsPath family;
};

// The values of an entry's Direction.
enum StreamsCodecDirection : int {
    kCodecEncode = 1,  // the source is uncompressed
    kCodecDecode = 2,
};

class StreamsDataCodecFeatures : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        Source = 1,
        Target = 2,
        CodedWidth = 3,
        CodedHeight = 4,
        DisplayWidth = 5,
        DisplayHeight = 6,
        FieldOrder = 7,
        Name = 8,
        Direction = 9,
        HasConfigure = 10,
        HasAbout = 11,
        CodecNumber = 12,
        CodecNumber2 = 13,
        CodecNode = 14,
        Family = 15,
        EntryCount = 16,
        StatusTexts = 17,
        StatusTextCount = 18,
    };

    static constexpr int kMaxEntries = 1024;

    StreamsDataCodecFeatures();
    StreamsDataCodecFeatures(const StreamsDataCodecFeatures& other);
    StreamsDataCodecFeatures& operator=(const StreamsDataCodecFeatures& other);

    int SetTypePathN(int index, const StreamsPath& value, int n) override;
    int SetType64N(int index, int64_t value, int n) override;
    int QueryTypePathN(int index, StreamsPath& value, int n) override;
    int QueryType64N(int index, int64_t& value, int n) override;
    // Every entry and text through the accessors, then the time stamp.
    int CopyProperties(StreamsData* source, StreamsData* destination) override;

    // Makes element n of the property's list exist: 8 for n outside 0 to
    // 1023; properties 1 to 15 grow the entry list, 17 the text list; any
    // other property changes nothing and answers 0.
    virtual int ReserveEntry(int index, int n);
    // 8 when element n does not exist: the entries count for 1 to 15, the
    // texts for 17, one element for any other property.
    virtual int CheckEntry(int index, int n);

    // Direct views for the codec pack's per-frame walk, which must not
    // allocate. n must be below GetEntryCount.
    int GetEntryCount() const { return m_p.entries.Count(); }
    const codecEntry& GetEntry(int n) const { return m_p.entries[n]; }
    int GetTextCount() const { return m_p.texts.Count(); }

    // Appends every entry of other with its pack index set to packIndex,
    // then every text. What does not fit below 1024 is left out and 8
    // answered; what fitted stays.
    int AppendFrom(const StreamsDataCodecFeatures& other, int32_t packIndex);
    // Empty lists; the time stamp stays.
    void Reset();

private:
    static const StreamsPropertyTable& Table();

    struct Properties {
        StreamsEntryList<codecEntry, kMaxEntries> entries;
        StreamsEntryList<StreamsPath, kMaxEntries> texts;
    };

    Properties m_p;
};
