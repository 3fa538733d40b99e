// How a card device node is to open and run a card, and what the card
// reports back.
//
//   1  board index; -1 none (32-bit, sign-extended)                        -1
//   2  role bits: which card objects the second card device node creates
//      (the device factory and the serial node set 8 or 1)                  0
//   3  application key: a four-character signature with which the node
//      takes the card for the process; 0 does not take it (32-bit,
//      zero-extended)                                                       0
//   4  direction: 2 capture, 1 playout (32-bit, sign-extended)              0
//   5  feature bits: 0 enable, 1 short ring of two pictures, 2 with audio,
//      3 with RP 188 timecode, 5 with vertical ancillary data               0
//   6  pixel-format number, 0 the card's current one; 0 to 30, anything
//      else (the whole 64-bit value) stores 0 and answers 8                 0
//   7  video-format number, 0 the card's current one; 0 to 77, likewise     0
//   8  frame-ring status word: first counter, filled by the card device
//      node (32-bit, zero-extended)                                         0
//   9  the card's count of dropped frames for the running ring (32-bit,
//      zero-extended). The ring's status word calls it its second counter;
//      the card device node and the simulated card fill it with the drop
//      count, and the capture engine counts a drop whenever it changes      0
//  10  frames waiting in the ring (32-bit, zero-extended)                   0
//  11  frames in the ring, last - first + 1 (32-bit, zero-extended)         0
//  12  progressive kind: the card device node reports 1 when its virtual
//      register 10367 reads 0, else 0; the automatic settings read it as
//      the kind wanted: -1 any, 1 segmented frames, other values formats
//      without segmented frames (32-bit, sign-extended)                     0
//  13  audio layout reported by the card device node (32-bit, sign-ext.)   0
//  14  video-format number of the input signal (32-bit, sign-extended)     0
//  15  card status as read from the card; non-zero marks a card the
//      application may choose at start (32-bit, sign-extended)             0
//  16  1080p level: 1 progressive, 2 on the 1080-line interlaced standard,
//      0 none (32-bit, sign-extended)                                       0
//  17  a second card state flag: the second card device node reports 1
//      when its virtual register 10121 is not 0 (flag)                      0
//  18  squeeze type of the raster: 1, 2 or 4; 0 none (32-bit, sign-ext.)    0
//  19  ring frames wanted for playout (32-bit, zero-extended)               8
#pragma once

#include "streams/core/streamsdata.h"

// The values of property Direction.
enum StreamsDeviceDirection : int {
    kDeviceDirectionPlayout = 1,
    kDeviceDirectionCapture = 2,
};

// The bits of property Roles: the card objects the second card device node
// creates.
enum StreamsDeviceRole : int64_t {
    kDeviceRoleSerial = 0x1,
    kDeviceRoleComponentA = 0x2,
    kDeviceRoleOwner = 0x4,
    kDeviceRoleFeatures = 0x8,
    kDeviceRoleVideo = 0x10,
    kDeviceRoleComponentB = 0x20,
};

class StreamsDataDevice : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        Board = 1,
        Roles = 2,
        AppKey = 3,
        Direction = 4,
        Features = 5,
        PixelFormat = 6,
        VideoFormat = 7,
        RingCounter = 8,
        DroppedFrames = 9,
        FramesWaiting = 10,
        RingFrames = 11,
        ProgressiveKind = 12,
        AudioLayout = 13,
        InputFormat = 14,
        CardStatus = 15,
        Level1080p = 16,
        CardFlag = 17,
        Squeeze = 18,
        PlayoutFrames = 19,
    };

    StreamsDataDevice();

    // The frame rate of the video format of property 7.
    virtual QOVTimeBase GetTimeBase();

private:
    static const StreamsPropertyTable& Table();

    struct Properties {
        int32_t board = -1;
        int64_t roles = 0;
        uint32_t key = 0;
        int32_t direction = 0;
        int64_t features = 0;
        int32_t pixelFormat = 0;
        int32_t videoFormat = 0;
        uint32_t ringFirst = 0;
        uint32_t drops = 0;
        uint32_t ringLevel = 0;
        uint32_t ringFrames = 0;
        int32_t progressiveKind = 0;
        int32_t audioLayout = 0;
        int32_t inputFormat = 0;
        int32_t cardStatus = 0;
        int32_t level1080p = 0;
        int32_t stateFlag = 0;
        int32_t squeeze = 0;
        uint32_t playoutFrames = 8;
    };

    Properties m_p;
};
