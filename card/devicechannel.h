// The work both card device nodes do on a card, one video channel at a
// time: setting a channel up for capture or playout and initialising its
// frame ring, describing a capture frame before it is read, moving one
// frame through the ring, the serial port, waiting for the next frame, and
// the device and capability records they answer queries with.
//
// Results are the framework's codes (streams/core/streamsresult.h).
#pragma once

#include "card/card.h"
#include "streams/records/databuffer.h"
#include "streams/records/datadevice.h"
#include "streams/records/datadevicefeatures.h"
#include "streams/records/dataframe.h"

#include <cstdint>
#include <functional>

// Device-record feature bits (StreamsDataDevice::Features).
enum JUX2DeviceFeature : int64_t {
    kJUX2FeatureEnable = 1 << 0,
    kJUX2FeatureTwoPictures = 1 << 1,  // short ring, two pictures a frame
    kJUX2FeatureAudio = 1 << 2,
    kJUX2FeatureTimecode = 1 << 3,
    kJUX2FeatureVanc = 1 << 5,
};

// Capability bits of the features record (StreamsDataDeviceFeatures::
// Capabilities) that a device node fills by the card's model. The meaning of
// the extended pair is the model's; the nodes only report them.
enum JUX2DeviceCapability : int64_t {
    kJUX2CapabilityCapture = 0x01,
    kJUX2CapabilityPlay = 0x02,
    kJUX2CapabilityExtended8 = 0x08,
    kJUX2CapabilityExtended10 = 0x10,
    kJUX2CapabilityQuad = 0x20,  // four-quadrant pictures
    kJUX2CapabilityDeckPort = 0x40,
};

// One video channel as a device node drives it.
struct JUX2DeviceChannel {
    bool capture = false;
    uint32_t vancRegister = 1;  // takes bit 31 with 1080-line VANC
    int frameBufferChannel = 1;
    uint32_t ringChannel = 0;  // 2 or 3 capture, 0 or 1 playout
    uint32_t firstFrame = 0;
    uint32_t lastFrame = 0;
    uint32_t register10121 = 0;  // as read at set-up
};

// The card frame-buffer format a set-up asks for: the pixel format of
// StreamsDataDevice::PixelFormat (squeeze type 1 forces 10, types 2 and 4
// force 12); 0 takes the channel's current one, which is stored back.
// kJUX2RefusedFrameBufferFormat when a pixel format was asked that the card
// has no form of: the set-up must refuse rather than run another one.
constexpr int kJUX2RefusedFrameBufferFormat = -1;
[[nodiscard]] int JUX2DeviceChooseFrameBufferFormat(CJUX2Card& card, int frameBufferChannel, StreamsDataDevice* device);

// Sets the channel up: direction, timecode, audio capture, video format,
// frame-buffer format, VANC, and its frame ring from channel.firstFrame to
// channel.lastFrame (stopped first). A video format of 0 keeps the card's;
// a frame-buffer format above 22 keeps the channel's. Reads virtual
// register 10121 into the channel. chooseRing, when given, sets the ring
// bounds once the card has its new frame geometry. Answers whether the
// ring was initialised.
using JUX2RingChooser = std::function<void(CJUX2Card& card, JUX2DeviceChannel* channel, int frameBufferFormat)>;
[[nodiscard]] bool JUX2DeviceConfigureChannel(CJUX2Card& card, JUX2DeviceChannel* channel, int64_t features,
                                              int videoFormat, int frameBufferFormat,
                                              const JUX2RingChooser& chooseRing = nullptr);

// Turns the channel's audio on with the model's default channel count.
void JUX2DeviceEnableAudio(CJUX2Card& card, int frameBufferChannel, uint32_t deviceId);

// VANC lines the card carries above the picture: 0 while VANC is off.
int JUX2DeviceVancLines(CJUX2Card& card, bool* taller);

// Describes every record of a capture frame by the card's present format:
// the video record's raster, pixel format, row bytes, time base, field
// order, aspect and buffer size (with vancLines, the VANC lines on top),
// keeping the frame it asks for; the audio record's size for its frame of
// the cadence. STREAMS_NOT_SUPPORTED for an empty frame or one with
// neither a video nor an audio record.
[[nodiscard]] int JUX2DevicePrepareCaptureFrame(CJUX2Card& card, int frameBufferChannel, int squeezeType, int vancLines,
                                                bool vancTaller, StreamsDataFrame* frame);

// How a device node moves frames.
struct JUX2TransferPlan {
    bool capture = false;
    int64_t features = 0;
    // The ring whose status and bounds decide whether a frame may move.
    CJUX2Card* statusCard = nullptr;
    const JUX2DeviceChannel* statusChannel = nullptr;
    // Where pictures 1 and 2 go (a missing card skips the picture).
    CJUX2Card* pictureCard[2] = {nullptr, nullptr};
    uint32_t pictureRing[2] = {0, 0};
    // Rings that are set up but not started take transfers too.
    bool readyStateTransfers = false;
    // Pictures wider than 2048 pixels stored bottom-up move one line by
    // Ringfeed and the others line by line by DMA.
    bool wideBottomUpByLines = false;
    // Captured timecode: register 29 bit 17 says it came (instead of the
    // transfer status), read as plain RP 188 words, and an ancillary
    // record gets it too.
    bool timecodeFromRegister = false;
};

// Moves one frame through the card's ring: STREAMS_RING_EMPTY while the
// ring has nothing to capture or no room, STREAMS_NO_VIDEO without a video
// record, STREAMS_REFUSED when the ring does not run or any transfer
// failed.
[[nodiscard]] int JUX2DeviceTransferFrame(const JUX2TransferPlan& plan, StreamsDataFrame* frame);

// Waits for the vertical interrupt that begins the next frame (the field
// interrupt of field 0 for interlaced and segmented formats).
bool JUX2DeviceWaitForFrame(CJUX2Card& card);

// The serial port: on at open (with its interrupt and event), off at close.
[[nodiscard]] bool JUX2DeviceSerialOn(CJUX2Card& card);
void JUX2DeviceSerialOff(CJUX2Card& card);
// Bytes to and from the deck through registers 70 to 72: STREAMS_BAD_DATA
// without a data pointer, STREAMS_REFUSED when a register request failed
// (the bytes moved before it are counted as transferred).
[[nodiscard]] int JUX2DeviceSerialWrite(CJUX2Card& card, StreamsDataBuffer* buffer);
// Reads what is waiting; with nothing waiting, waits a few milliseconds for
// each next byte until the buffer is full or the line stays quiet.
[[nodiscard]] int JUX2DeviceSerialRead(CJUX2Card& card, StreamsDataBuffer* buffer);
// Whether a received byte waits (register 72's data bit), without waiting
// for one; false when the card does not answer.
[[nodiscard]] bool JUX2DeviceSerialWaiting(CJUX2Card& card);

// Fills a StreamsDataStamp (Sequence the stamp of the frame on air,
// TransferState the ring's state as 0 stopped, 1 paused, 2 running, 3
// stopping) from a playout ring:
// STREAMS_OK when filled, STREAMS_REFUSED when the card did not answer.
[[nodiscard]] int JUX2DeviceFillStampRecord(CJUX2Card& card, uint32_t ring, StreamsData* record);

// The time of the card's last frame edge (the vertical interrupt that began
// the frame now running), in microseconds of the monotonic clock, from the
// status of the ring; false when the card does not tell.
[[nodiscard]] bool JUX2DeviceLastFrameEdge(CJUX2Card& card, uint32_t ring, int64_t* microseconds);

// Overwrites the card's present state in a device record: formats, input
// format, flags and the counters of the ring.
void JUX2DeviceFillDeviceRecord(CJUX2Card& card, uint32_t ringChannel, StreamsData* record);

// The capabilities of the card at a scanned index.
[[nodiscard]] int JUX2DeviceQueryFeatures(int boardIndex, StreamsDataDeviceFeatures* features);

// The framework number of a card's present format and of a channel's
// frame-buffer format (0 when unreadable or without one).
int JUX2DeviceCurrentVideoFormat(CJUX2Card& card);
int JUX2DeviceCurrentPixelFormat(CJUX2Card& card, int frameBufferChannel);

// The process id a device node takes and gives back a card with.
uint32_t JUX2DeviceProcessId();
