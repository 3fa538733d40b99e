// Board types and the records that travel between the card SDK and the
// card's driver: the Ringfeed command record and the records its commands
// fill, the bitfile information, and the register list of a multi-read.
//
// Every record keeps the binary layout the driver documents (little-endian
// 32-bit words at fixed offsets). Host addresses are pointer-sized: where a
// documented layout has a 32-bit address field, that field keeps the low 32
// bits and the full address travels in space the layout leaves unused.
#pragma once

#include <cstddef>
#include <cstdint>

// One bit per board type. The driver is opened per board type; board numbers
// count the cards of one type from 0.
enum JUX2BoardType : uint32_t {
    BOARDTYPE_UNKNOWN = 0,
    BOARDTYPE_MARL = 1,
    BOARDTYPE_VLK = 2,
    BOARDTYPE_VWN = 4,
    BOARDTYPE_OEM2K = 8,
    BOARDTYPE_VESKBRIO = 16,
    BOARDTYPE_VESKGANNET = 32,
    BOARDTYPE_QLA = 64,     // only behind a remote card server
    BOARDTYPE_TOLVAN = 128,  // only behind a remote card server
    BOARDTYPE_JUX2 = 256,
};

// The board types every user of this system scans for and opens.
constexpr uint32_t kJUX2AllBoardTypes = 0x1CE;

// Ringfeed commands.
enum JUX2RingfeedCommandCode : uint32_t {
    kJUX2RingfeedInit = 0,
    kJUX2RingfeedStart = 1,
    kJUX2RingfeedStop = 2,
    kJUX2RingfeedPause = 3,
    kJUX2RingfeedStatus = 4,
    kJUX2RingfeedFrameStamp = 5,
    kJUX2RingfeedFlush = 6,
    kJUX2RingfeedCommand7 = 7,
    kJUX2RingfeedTransfer = 8,
    kJUX2RingfeedAbort = 9,
    kJUX2RingfeedCommand10 = 10,
    kJUX2RingfeedTransfer11 = 11,
    kJUX2RingfeedTransfer12 = 12,
    kJUX2RingfeedFrameStamp13 = 13,
    kJUX2RingfeedCommand14 = 14,
    kJUX2RingfeedCommand15 = 15,
};

// Ringfeed states of the status record; starting, running and paused rings
// take transfers.
enum JUX2RingfeedState : uint32_t {
    kJUX2RingfeedIdle = 0,
    kJUX2RingfeedReady = 1,     // initialised, not started
    kJUX2RingfeedStarting = 2,  // running from the next frame
    kJUX2RingfeedRunning = 3,
    kJUX2RingfeedStopping = 4,
    kJUX2RingfeedPaused = 5,
};

// One Ringfeed command as the card object hands it to the driver interface.
// It never reaches the driver as it is: the interface builds the request
// block of each command from it. Zeroed, then filled.
struct JUX2RingfeedCommand {
    uint32_t command = 0;
    uint32_t channel = 0;
    uint32_t words[3] = {};  // command words
    uint32_t form = 0;       // form of command 0: above 1 takes the long request
    uint32_t reserved[2] = {};
    uint8_t flags[8] = {};
    // Status, frame-stamp record or transfer record.
    void* pointer1 = nullptr;
    // Transfer status or data block.
    void* pointer2 = nullptr;
    // Optional blocks of commands 11 to 13.
    void* pointer3 = nullptr;
    void* pointer4 = nullptr;
};
static_assert(offsetof(JUX2RingfeedCommand, flags) == 32 && offsetof(JUX2RingfeedCommand, pointer1) == 40 &&
                  offsetof(JUX2RingfeedCommand, pointer4) == 64 && sizeof(JUX2RingfeedCommand) == 72,
              "the Ringfeed command record layout");

// The status of one Ringfeed channel (command 4), as the driver fills it.
struct JUX2RingfeedStatus {
    uint32_t channel;
    uint32_t state;       // JUX2RingfeedState; 2, 3 and 5 allow transfers
    uint32_t firstFrame;  // of the ring
    uint32_t lastFrame;
    uint32_t activeFrame;
    uint32_t reserved20;
    uint64_t interruptTime;  // 100-ns units
    uint64_t interruptCount;
    uint64_t audioSamples;
    uint64_t transferTime;
    uint32_t framesProcessed;
    uint32_t framesDropped;
    uint32_t bufferLevel;  // frames held in the ring
    uint8_t withAudio;
    uint8_t withTimecode;
    uint8_t signalPresent;
    uint8_t reserved71;
    uint8_t underrun;
    uint8_t overrun;
    uint8_t paused;
    uint8_t reserved75;
    uint32_t reserved76;
};
static_assert(offsetof(JUX2RingfeedStatus, interruptTime) == 24 && offsetof(JUX2RingfeedStatus, framesProcessed) == 56 &&
                  offsetof(JUX2RingfeedStatus, bufferLevel) == 64 && offsetof(JUX2RingfeedStatus, paused) == 74 &&
                  sizeof(JUX2RingfeedStatus) == 80,
              "the Ringfeed status layout");

// The stamp of one frame slot of a ring (command 5), in and out.
struct JUX2FrameStamp {
    uint32_t channel;  // set by the caller
    uint32_t reserved4[3];
    uint32_t frame;  // set by the caller
    uint32_t reserved20;
    uint64_t time;  // 100-ns units
    uint32_t rp188[3];
    uint32_t reserved44[20];
    uint32_t stamp;  // what the device nodes report
};
static_assert(offsetof(JUX2FrameStamp, frame) == 16 && offsetof(JUX2FrameStamp, rp188) == 32 &&
                  offsetof(JUX2FrameStamp, stamp) == 124 && sizeof(JUX2FrameStamp) == 128,
              "the frame-stamp layout");

// One frame to move between a host buffer and the ring (command 8).
struct JUX2TransferRecord {
    uint32_t channel;
    uint32_t videoAddress;  // low 32 bits of videoAddress64
    uint32_t videoSize;     // bytes of the host buffer
    uint32_t minimumSize;   // 0, or a size videoSize must reach
    uint32_t audioAddress;  // low 32 bits of audioAddress64
    uint32_t audioSize;     // bytes; a multiple of 4
    uint32_t zero24;
    uint32_t audioChannels;
    uint32_t one32;
    uint32_t rp188[3];  // timecode played out with the frame
    uint32_t minusOne48;
    uint32_t frameValue;  // comes back as the slot's stamp
    uint32_t reserved56;
    uint8_t one60;
    uint8_t reserved61[3];
    uint32_t frameBufferFormat;
    uint32_t bottomUp;  // 1: host rows run bottom-up
    uint32_t zero72;
    uint32_t reserved76;
    uint64_t videoAddress64;
    uint64_t audioAddress64;
    uint32_t reserved96[8];
    uint32_t one128;
    uint32_t rowBytes;
    uint32_t transferBytes;  // bytes of video to move; 0: videoSize
    uint32_t zero140;
};
static_assert(offsetof(JUX2TransferRecord, audioSize) == 20 && offsetof(JUX2TransferRecord, rp188) == 36 &&
                  offsetof(JUX2TransferRecord, one60) == 60 && offsetof(JUX2TransferRecord, frameBufferFormat) == 64 &&
                  offsetof(JUX2TransferRecord, videoAddress64) == 80 &&
                  offsetof(JUX2TransferRecord, audioAddress64) == 88 && offsetof(JUX2TransferRecord, one128) == 128 &&
                  sizeof(JUX2TransferRecord) == 144,
              "the transfer record layout");

// What the driver answers about one transfer.
struct JUX2TransferStatus {
    uint32_t reserved0[2];
    uint32_t slot;  // the ring slot used
    uint32_t reserved12[19];
    uint64_t time;  // 100-ns units
    uint32_t reserved96;
    uint32_t rp188[3];  // of a captured frame; bit 17 of the first: timecode received
    uint32_t reserved112[10];
    uint32_t audioBytes;
    uint32_t reserved156;
};
static_assert(offsetof(JUX2TransferStatus, time) == 88 && offsetof(JUX2TransferStatus, rp188) == 100 &&
                  offsetof(JUX2TransferStatus, audioBytes) == 152 && sizeof(JUX2TransferStatus) == 160,
              "the transfer status layout");

// The loaded bitfile (the card's firmware design).
struct JUX2BitFileInformation {
    uint32_t zero0;
    uint32_t zero4;
    uint32_t size;        // of this record, 1028
    uint32_t dataLength;  // of the bitstream
    char date[16];        // texts are cut to their fields, unterminated when full
    char time[16];
    char designName[20];
    uint32_t designNumber;
    char partName[16];
    uint32_t zero88;
    uint8_t reserved92[936];
};
static_assert(offsetof(JUX2BitFileInformation, designNumber) == 68 && offsetof(JUX2BitFileInformation, zero88) == 88 &&
                  sizeof(JUX2BitFileInformation) == 1028,
              "the bitfile information layout");

// The driver build information (remote card servers only).
struct JUX2BuildInformation {
    uint32_t words[2];
    char text[1024];
};

// One entry of ReadRegisterMulti.
struct JUX2RegisterRead {
    uint32_t reg;
    uint32_t* value;
    uint32_t mask;
    uint32_t shift;
};
