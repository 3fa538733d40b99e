// The caller's settings for one clip: what to write, how to name the files
// of an image sequence, which file node to prefer for an extension, and
// which media properties override what the file says.
//
//   1  digits of the frame number in the names of an image sequence being
//      written (low 32 bits, read back sign-extended)                       8
//   2  write video (flag)                                                   1
//   3  write audio (flag)                                                   1
//   4  write captions (flag)                                                0
//   5  the path actually written, set by the clip node (SetTypePath)    empty
//   6  list: class name of the file node for the extension of element n of
//      list 7 (SetTypePathN)                                            empty
//   7  list: the extension (SetTypePathN)                               empty
//   8  number of pairs of lists 6 and 7; setting it resizes both. Outside
//      0 to 1024: the lists are emptied, 8 answered                         0
//   9  override bits: 1 property 10, 2 property 11, 4 property 12, 8
//      property 13 replace what the file says                               0
//  10  value of override bit 1 (flag)                                       0
//  11  value of override bit 2: frame rate (SetTypeTimeBase)          default
//  12  value of override bit 4: field order (low 32 bits, read back
//      zero-extended)                                                       0
//  13  value of override bit 8: pixel aspect rectangle (SetTypeRect) 0,0,1,1
//
// Lists 6 and 7 are one list of pairs, at most 1024. Setting an element at
// or beyond the end grows it to n + 1 pairs (new ones empty); reading beyond
// the end answers 8. The lists travel with Copy (and so Query and Set), not
// with CopyProperty, which answers 3 for 6, 7 and 8.
#pragma once

#include "streams/core/entrylist.h"
#include "streams/core/streamsdata.h"

// The bits of property Overrides: which override replaces what the file
// says.
enum StreamsClipOverride : int64_t {
    kOverrideBottomUp = 0x1,
    kOverrideFrameRate = 0x2,
    kOverrideFieldOrder = 0x4,
    kOverridePixelAspect = 0x8,
};

class StreamsDataClip : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        FrameDigits = 1,
        WriteVideo = 2,
        WriteAudio = 3,
        WriteCaptions = 4,
        WrittenPath = 5,
        NodeNames = 6,
        Extensions = 7,
        ExtensionCount = 8,
        Overrides = 9,
        OverrideBottomUp = 10,
        OverrideFrameRate = 11,
        OverrideFieldOrder = 12,
        OverridePixelAspect = 13,
    };

    StreamsDataClip();

    int SetTypePathN(int index, const StreamsPath& value, int n) override;
    int QueryTypePathN(int index, StreamsPath& value, int n) override;

private:
    static const StreamsPropertyTable& Table();

    struct Pair {
        StreamsPath className;
        StreamsPath extension;
    };

    struct Properties {
        int32_t digits = 8;
        int32_t writeVideo = 1;
        int32_t writeAudio = 1;
        int32_t writeCaptions = 0;
        StreamsPath written;
        StreamsEntryList<Pair> pairs;
        int64_t overrides = 0;
        int32_t override1 = 0;
        QOVTimeBase timeBase;
        uint32_t fieldOrder = 0;
        StreamsRect aspect{0, 0, 1, 1};
    };

    Properties m_p;
};
