// The settings of a deck-protocol node, which the GUI fills from the deck
// preferences.
//
//   1  the deck's time base (SetTypeTimeBase)                         default
//   2  the deck's timecode is drop-frame (flag)                             0
//   3  use the clip's frame rate (flag)                                     0
//   4  the time base of the card's video format (SetTypeTimeBase)     default
//   5  deck timecode type (32-bit, read back sign-extended)                 2
//   6  deck timecode source (32-bit, read back sign-extended)               0
#pragma once

#include "streams/core/streamsdata.h"

class StreamsDataProtocolSetting : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        DeckTimeBase = 1,
        DropFrame = 2,
        UseClipRate = 3,
        CardTimeBase = 4,
        TimecodeType = 5,
        TimecodeSource = 6,
    };

    StreamsDataProtocolSetting();

private:
    static const StreamsPropertyTable& Table();

    struct Properties {
        QOVTimeBase deckTimeBase;
        int32_t dropFrame = 0;
        int32_t useClipRate = 0;
        QOVTimeBase cardTimeBase;
        int32_t timecodeType = 2;
        int32_t timecodeSource = 0;
    };

    Properties m_p;
};
