/*
 * Does the card work behind the device nodes: it configures a channel and its ring, describes
 * capture frames, moves pictures, runs the serial port and reports the card's state. The functions
 * keep no state between calls; what they need comes in as a card, a channel or a transfer plan,
 * and results go back into records. JUX2DeviceConfigureChannel must have initialised a ring, and
 * the ring must have been started, before JUX2DeviceTransferFrame accepts frames. For a capture,
 * JUX2DevicePrepareCaptureFrame describes the records first, and the transfer then reads its sizes
 * and formats from them.
 */
#include "card/devicechannel.h"

#include "card/devicefeatures.h"
#include "card/deviceformatmap.h"
#include "card/devicescanner.h"
#include "card/formattables.h"
#include "card/rp188.h"
#include "streams/records/dataancillary.h"
#include "streams/records/datablip.h"
#include "streams/records/datastamp.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"
#include "system/debugprint.h"
#include "system/mediaformat.h"
#include "system/osutil.h"
#include "system/qovtime.h"
#include "system/timecode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

constexpr uint32_t kSecondChannelRegister = 5;
constexpr uint32_t kTimecodeRegister = 29;
constexpr uint32_t kStatusRegister = 21;
// Reads of this bit also pass a shift of 23, so they yield 0 or 1.
constexpr uint32_t kFieldBit = 1u << 23;
constexpr uint32_t kSerialTransmit = 70;
constexpr uint32_t kSerialReceive = 71;
constexpr uint32_t kSerialControl = CJUX2DriverInterface::kSerialControlRegister;
constexpr uint32_t kCardStateRegister = 10121;
constexpr uint32_t kUsableRegister = 10169;
constexpr uint32_t kAudioLayoutRegister = 10269;
constexpr uint32_t kInputFormatRegister = 10273;
constexpr uint32_t kSignalFlagRegister = 10367;

constexpr uint32_t kSerialPresent = CJUX2DriverInterface::kSerialPresentBit;
constexpr uint32_t kSerialOnBits = CJUX2DriverInterface::kSerialOnBits;
constexpr uint32_t kSerialData = 0x10;
constexpr uint32_t kSerialWaitMs = 5;
// Tested both in the first RP 188 word that a transfer returns and in the timecode register.
constexpr uint32_t kTimecodeReceived = 1u << 17;
constexpr uint32_t kLineDmaEngine = 7;
// Only a greater width counts as wide; a picture of exactly 2048 goes through the ring whole.
constexpr int kWidePicture = 2048;

constexpr int kLastCardVideoFormat = 106;

// The ring's state as a stamp record reports it.
enum StampState : int64_t {
    // These numbers go unchanged into the record's TransferState, so altering one alters what
    // readers of the record see.
    kStampStopped = 0,
    kStampPaused = 1,
    kStampRunning = 2,
    kStampStopping = 3,
};

uint32_t ChannelRegister(int frameBufferChannel) { return frameBufferChannel == 2 ? 5 : 1; }

// The RP 188 rate code of a frame rate, rounded to whole frames.
int Rp188RateCode(const QOVTimeBase& timeBase, bool dropFrame) {
    // Rounding brings the fractional rates to their whole neighbours: 29.97 becomes 30 and gives 4
    // with drop frame or 3 without, and 23.976 becomes 24 and gives 1. A rate outside the list
    // gives 0.
    switch (int(std::lround(timeBase.GetFramesPerSecondDouble()))) {
    case 24: return 1;
    case 25: return 2;
    case 30: return dropFrame ? 4 : 3;
    case 50: return 5;
    case 60: return dropFrame ? 7 : 6;
    default: return 0;
    }
}

// What a channel set-up writes of its own before the video format: its
// direction, its timecode, and whether its audio is captured.
void WriteChannelSettings(CJUX2Card& card, int fbChannel, bool capture, bool withTimecode, bool noBitfileSwitch) {
    // Clears bit 7 of register 5 whichever frame buffer channel is being set up.
    card.WriteRegister(kSecondChannelRegister, 0, 1u << 7, 7);
    card.SetChannelMode(fbChannel, capture ? 1 : 0, noBitfileSwitch);
    if (withTimecode) {
        // Timecode goes out with played frames; captured frames bring theirs.
        card.SetTimecodeEnable(fbChannel, !capture);
        card.SetTimecodeSelector(fbChannel, 255);
    }
    card.SetChannelControlBit12(fbChannel, 0);
    card.SetAudioCaptureFlag(fbChannel, capture);
}

// Tells whether a frame spans two vertical interrupts. The frame wait and the frame edge
// calculation both depend on it.
bool IsInterlacedOrSegmented(int frameworkFormat) {
    const QOVVideoFormat format(frameworkFormat);
    return format.GetScanMode() != kScanProgressive || format.IsSegmentedFrame();
}

// The models whose capability flags carry 8 and 0x10.
bool HasExtendedCapabilityFlags(uint32_t id) {
    using namespace CJUX2DeviceID;
    static const uint32_t kModels[] = {VeskFulmar, SalixBirch,     VeskIbis,    VeskIbisArray,   TarnBolt,
                                       SalixDogwood, TarnCrest, TarnCrestMorph, VeskKestrel, VeskKestrelMorph};
    return std::find(std::begin(kModels), std::end(kModels), id) != std::end(kModels);
}

}  // namespace

uint32_t JUX2DeviceProcessId() { return uint32_t(QOVGetProcessId()); }

// Gives 0 when the card does not answer.
int JUX2DeviceCurrentVideoFormat(CJUX2Card& card) {
    int format = 0;
    return card.GetVideoFormat(&format) ? QOVVideoFormatJux2::FromCard(format) : 0;
}

int JUX2DeviceCurrentPixelFormat(CJUX2Card& card, int frameBufferChannel) {
    int format = kJUX2NoFrameBufferFormat;
    // The value is put back after a failed read, because the call may have changed it; the
    // conversion then sees the mark for no format.
    if (!card.GetFrameBufferFormat(frameBufferChannel, &format)) format = kJUX2NoFrameBufferFormat;
    return QOVPixelFormatJux2::FromCard(format);
}

// Has two special results that callers must keep apart: kJUX2NoFrameBufferFormat means leave the
// channel's format alone, kJUX2RefusedFrameBufferFormat means the wanted format has no counterpart
// on the card.
int JUX2DeviceChooseFrameBufferFormat(CJUX2Card& card, int frameBufferChannel, StreamsDataDevice* device) {
    int pixel = device->GetTypeInt(StreamsDataDevice::PixelFormat);
    const int squeeze = device->GetTypeInt(StreamsDataDevice::Squeeze);
    // A squeeze dictates the pixel format and overrides the one in the record, which is left as it
    // is. Only a format read from the card is written back to the record.
    if (squeeze == kSqueeze1280To1920) {
        pixel = 10;
    } else if (squeeze == kSqueeze960To1280 || squeeze == kSqueeze1440To1920) {
        pixel = 12;
    } else if (pixel == 0) {
        pixel = JUX2DeviceCurrentPixelFormat(card, frameBufferChannel);
        device->SetType64(StreamsDataDevice::PixelFormat, pixel);
        // Unreadable: the channel keeps what it has.
        if (pixel == 0) return kJUX2NoFrameBufferFormat;
    }
    const int frameBuffer = QOVPixelFormatJux2::ToCard(pixel);
    // The conversion's own mark for no format must not be returned as it stands, since
    // JUX2DeviceConfigureChannel would take it as a wish to keep the present format and hide the
    // refusal.
    return frameBuffer == kJUX2NoFrameBufferFormat ? kJUX2RefusedFrameBufferFormat : frameBuffer;
}

// Sets the channel up in a fixed order: direction, video format, frame buffer format, VANC, then
// the ring. A video format of 0 or a frame buffer format out of range stands for the card's
// present one. Of all these steps only the ring's initialisation decides the result.
bool JUX2DeviceConfigureChannel(CJUX2Card& card, JUX2DeviceChannel* channel, int64_t features, int videoFormat,
                                int frameBufferFormat, const JUX2RingChooser& chooseRing) {
    const int fbChannel = channel->frameBufferChannel;
    const bool capture = channel->capture;
    if (videoFormat == 0 && !card.GetVideoFormat(&videoFormat)) videoFormat = 0;
    if (frameBufferFormat >= kJUX2NoFrameBufferFormat || frameBufferFormat < 0) {
        if (!card.GetFrameBufferFormat(fbChannel, &frameBufferFormat)) frameBufferFormat = kJUX2NoFrameBufferFormat;
    }

    const bool withTimecode = (features & kJUX2FeatureTimecode) != 0;
    // The direction goes first: the models with two channels choose their
    // bitfile by it.
    const uint32_t switches = card.GetBitfileSwitchCount();
    // The switch count was taken before this write, so a switch caused by either the direction or
    // the video format below is noticed.
    WriteChannelSettings(card, fbChannel, capture, withTimecode, false);
    card.SetVideoFormat(videoFormat, false, false);
    // A new bitfile comes up with its own register values, and most models
    // that switch keep none of the old ones: the channel would run the
    // other way, without its timecode. Written again, without a further
    // switch.
    if (card.GetBitfileSwitchCount() != switches) WriteChannelSettings(card, fbChannel, capture, withTimecode, true);
    // Comes after the possible bitfile switch, as do the VANC and ring settings below, so none of
    // them has to be written twice.
    card.SetFrameBufferFormat(fbChannel, frameBufferFormat, true);
    uint32_t state = 0;
    // If the read fails, the channel keeps the value it came with.
    if (card.ReadRegister(kCardStateRegister, &state)) channel->register10121 = state;
    if (features & kJUX2FeatureVanc) {
        int standard = -1;
        // VANC is switched on for this standard alone; with another one the set-up goes on without
        // it and reports no error.
        if (card.GetVideoStandard(&standard) && standard == kJUX2Standard1080) {
            card.SetEnableVANCData(true, false);
            card.WriteRegister(channel->vancRegister, 1, 1u << 31, 31);
        }
    }
    if (capture) card.WriteRegister(ChannelRegister(fbChannel), 0, 1u << 10, 10);

    const bool withAudio = (features & kJUX2FeatureAudio) != 0;
    QOVDebugPrint("%s", withAudio ? "---> With Audio\n" : "---> Without Audio\n");
    // Byte 0 carries the audio choice and byte 1 the timecode choice, so audio without timecode
    // gives 1, 0, 0, 1 and four zeros.
    const uint8_t flags[8] = {uint8_t(withAudio ? 1 : 0), uint8_t(withTimecode ? 1 : 0), 0, 1, 0, 0, 0, 0};
    // The chooser gets the channel by pointer and may change its ring or slots, so it has to run
    // before the two calls below read them.
    if (chooseRing) chooseRing(card, channel, frameBufferFormat);
    // Stops a ring that may still run from an earlier set-up before its slots are laid out anew.
    card.StopRingfeed(channel->ringChannel);
    return card.InitRingfeed(channel->ringChannel, channel->firstFrame, int32_t(channel->lastFrame), flags, 0);
}

void JUX2DeviceEnableAudio(CJUX2Card& card, int frameBufferChannel, uint32_t deviceId) {
    card.SetAudioEnable(frameBufferChannel, true);
    // Counts other than 6, 8 and 16 leave the card as it is.
    card.SetAudioChannels(frameBufferChannel, CJUX2GetDefaultAudioChannels(deviceId));
}

// Returns 0 when VANC is off or a read fails, and then leaves taller untouched, so the caller must
// give it a starting value. The pointer may be null.
int JUX2DeviceVancLines(CJUX2Card& card, bool* taller) {
    bool enabled = false, tall = false;
    int standard = -1;
    if (!card.GetEnableVANCData(&enabled, &tall) || !enabled || !card.GetVideoStandard(&standard)) return 0;
    if (taller) *taller = tall;
    switch (standard) {
    case kJUX2Standard720: return 20;
    // A 525-line picture, for instance, gains 28 lines with the taller setting and 22 without.
    case kJUX2Standard525: return tall ? 28 : 22;
    case kJUX2Standard625: return tall ? 36 : 22;
    case kJUX2Standard2K: return 32;
    default: return tall ? 34 : 32;  // the 1080-line standards
    }
}

// Reads the card's formats once and writes them into the frame's video and audio records. It
// succeeds if at least one such record was found; other records are passed over.
int JUX2DevicePrepareCaptureFrame(CJUX2Card& card, int frameBufferChannel, int squeezeType, int vancLines,
                                  bool vancTaller, StreamsDataFrame* frame) {
    if (!frame || frame->GetCount() == 0) return STREAMS_NOT_SUPPORTED;

    int frameBuffer = kJUX2NoFrameBufferFormat;
    if (!card.GetFrameBufferFormat(frameBufferChannel, &frameBuffer)) frameBuffer = kJUX2NoFrameBufferFormat;
    int cardFormat = 0;
    if (!card.GetVideoFormat(&cardFormat)) cardFormat = 0;
    const int pixelFormat = QOVPixelFormatJux2::FromCard(frameBuffer);
    const QOVVideoFormat format(QOVVideoFormatJux2::FromCard(cardFormat));

    int width = format.GetWidth();
    const int pictureHeight = format.GetHeight();
    int squeezed = width;
    // The width is replaced only if the conversion succeeds. This must come before the row bytes
    // and the pixel aspect, which are both worked out from the final width.
    if (QOVPixelFormat::ConvertSqueezedWidth(squeezeType, width, &squeezed)) width = squeezed;
    const StreamsFourcc fourcc(FourccFromPixelFormat(pixelFormat));
    const int rowBytes = fourcc.GetRowBytes(width);
    int a = 1, b = 1;
    GetDisplayPixelAspect(width, pictureHeight, &a, &b);
    QOVPixelFormat::QuerySqueezeAspect(squeezeType, a, b, &a, &b);
    const QOVTimeBase timeBase = format.GetTimeBase();
    // The size comes from the card's own formats and includes the VANC lines. It is the room for
    // the transfer; after a capture TransferPicture replaces it with row bytes times height.
    const int64_t bufferSize = CJUX2GetFrameSize(cardFormat, frameBuffer, vancLines > 0, vancTaller);
    int channels = 0;
    if (!card.GetAudioChannels(frameBufferChannel, &channels)) channels = 0;
    const QOVAudioBase audio(48000, 4, channels, 0, 0, 1);

    bool described = false;
    for (int i = 0; i < frame->GetCount(); ++i) {
        StreamsData* record = frame->GetData(i);
        if (!record) continue;
        if (record->IsName("StreamsDataVideoImage")) {
            // The frame number is read before Stamp and written back further down, so it does not
            // depend on what Stamp does to the properties.
            const int64_t wanted = record->GetType64(StreamsDataVideoImage::Frame);
            record->Stamp();
            record->SetType64(StreamsDataVideoImage::Width, width);
            // The VANC lines count as part of the image: 1080 picture lines with 34 VANC lines
            // give a height of 1114.
            record->SetType64(StreamsDataVideoImage::Height, pictureHeight + vancLines);
            record->SetType64(StreamsDataVideoImage::PixelFormat, fourcc.GetFourcc());
            record->SetType64(StreamsDataVideoImage::RowBytes, rowBytes);
            record->SetType64(StreamsDataVideoImage::Frame, wanted);
            record->SetType64(StreamsDataVideoImage::BottomUp, 0);
            record->SetTypeTimeBase(StreamsDataVideoImage::FrameRate, timeBase);
            record->SetType64(StreamsDataVideoImage::Size, bufferSize);
            record->SetType64(StreamsDataVideoImage::FieldOrder, format.GetScanMode());
            record->SetTypeRect(StreamsDataVideoImage::PixelAspect, StreamsRect(0, 0, a, b));
            record->SetType64(StreamsDataVideoImage::VancLines, vancLines);
            described = true;
        } else if (record->IsName("StreamsDataBlip")) {
            const int64_t position = record->GetType64(StreamsDataBlip::Position);
            // The count depends on the position, because some rates do not divide 48000 evenly: at
            // 29.97 frames a second a frame lasts 1601.6 samples, so the counts must vary. A
            // negative position is counted as frame 0 but stays negative in the record.
            const uint64_t samples = audio.GetSamplesForFrame(uint64_t(position < 0 ? 0 : position), timeBase);
            // Every property is set below; only the time stamp is renewed, so
            // the sample block keeps its room from frame to frame instead of
            // being freed and allocated again for each one.
            record->SetType64(StreamsData::TimeStamp, QOVTime::GetCounter());
            record->SetType64(StreamsDataBlip::Position, position);
            // Four bytes a sample for each channel: at 25 frames a second with 8 channels, 1920
            // samples make 61440 bytes.
            record->SetType64(StreamsDataBlip::Size, int64_t(samples) * channels * 4);
            record->SetTypeTimeBase(StreamsDataBlip::TimeBase, timeBase);
            record->SetTypeAudioBase(StreamsDataBlip::Audio, audio);
            described = true;
        }
    }
    return described ? STREAMS_OK : STREAMS_NOT_SUPPORTED;
}

namespace {

// One picture through the ring; for a capture, the frame's timecode, time
// and sizes come back into its records.
int TransferPicture(const JUX2TransferPlan& plan, int j, StreamsData* video, StreamsData* audio,
                    StreamsData* ancillary, StreamsDataFrame* frame) {
    // The entry must not be null; JUX2DeviceTransferFrame skips empty ones before it calls.
    CJUX2Card& card = *plan.pictureCard[j];
    const StreamsFourcc fourcc(uint32_t(video->GetTypeInt(StreamsDataVideoImage::PixelFormat)));
    const int width = video->GetTypeInt(StreamsDataVideoImage::Width);
    const int height = video->GetTypeInt(StreamsDataVideoImage::Height);
    const uint32_t rowBytes = uint32_t(video->GetTypeInt(StreamsDataVideoImage::RowBytes));
    const bool bottomUp = video->GetTypeInt(StreamsDataVideoImage::BottomUp) != 0;
    const int64_t size = video->GetType64(StreamsDataVideoImage::Size);
    const uintptr_t address = uintptr_t(video->GetTypePointer(StreamsDataVideoImage::Picture));
    const QOVTimeBase timeBase = video->GetTypeTimeBase(StreamsDataVideoImage::FrameRate);
    // The transfer record holds sizes in 32 bits, so a larger one would be cut short without
    // notice.
    if (size < 0 || size > int64_t(UINT32_MAX)) return STREAMS_REFUSED;

    JUX2TransferRecord record;
    // Whatever is not set below must read as 0, such as the audio address and size when the frame
    // has no audio record.
    std::memset(&record, 0, sizeof(record));
    record.channel = plan.pictureRing[j];
    record.videoAddress = uint32_t(address);
    record.videoAddress64 = uint64_t(address);
    record.videoSize = uint32_t(size);
    record.rowBytes = rowBytes;
    record.transferBytes = uint32_t(size);
    record.bottomUp = bottomUp ? 1 : 0;
    record.one32 = 1;
    record.minusOne48 = 0xFFFFFFFFu;
    record.frameValue = uint32_t(uint64_t(frame->GetSequence()));
    record.one60 = 1;
    record.one128 = 1;
    // The format is the one the video record names, not the one the card is set to, so the record
    // has to be described before the transfer.
    record.frameBufferFormat = uint32_t(QOVPixelFormatJux2::ToCard(fourcc.GetPixelFormat()));
    if (audio) {
        const uintptr_t samples = uintptr_t(audio->GetTypePointer(StreamsDataBlip::Samples));
        record.audioAddress = uint32_t(samples);
        record.audioAddress64 = uint64_t(samples);
        record.audioSize = uint32_t(audio->GetType64(StreamsDataBlip::Size));
        record.audioChannels = uint32_t(audio->GetTypeInt(StreamsDataBlip::Channels));
    }
    if (plan.features & kJUX2FeatureTimecode) {
        // The same timecode is sent as RP 188 words; drop frame matters twice, in the record and
        // in the rate code.
        const uint32_t count = uint32_t(video->GetType64(StreamsDataVideoImage::Timecode));
        const bool dropFrame = video->GetTypeInt(StreamsDataVideoImage::DropFrame) != 0;
        CRP188(count, Rp188RateCode(timeBase, dropFrame)).GetRP188Words(record.rp188);
    }
    // A wide bottom-up picture: the ring moves its last line as the card's
    // first, the other lines follow by DMA below.
    const bool byLines = plan.wideBottomUpByLines && width > kWidePicture && bottomUp && height > 0 &&
                         rowBytes > 0 && uint64_t(height) * rowBytes <= uint64_t(size);
    if (byLines) {
        // With 4 lines of 100 bytes the last line starts 300 bytes in. The height test above keeps
        // this address inside the picture, and its 64-bit product cannot wrap.
        const uintptr_t last = address + uintptr_t(height - 1) * rowBytes;
        record.videoAddress = uint32_t(last);
        record.videoAddress64 = uint64_t(last);
        // Only the line that lies behind the address.
        record.videoSize = rowBytes;
        record.transferBytes = rowBytes;
        // The address now names a single line, so the ring must not turn the picture over as well.
        record.bottomUp = 0;
    }

    JUX2TransferStatus status;
    std::memset(&status, 0, sizeof(status));
    if (!card.TransferRingfeed(&record, &status)) return STREAMS_REFUSED;

    if (byLines) {
        auto* host = reinterpret_cast<uint8_t*>(address);
        for (int k = 1; k < height; ++k) {
            uint8_t* line = host + size_t(height - 1 - k) * rowBytes;
            const uint32_t offset = uint32_t(k) * rowBytes;
            const bool moved = plan.capture ? card.DmaRead(kLineDmaEngine, status.slot, line, offset, rowBytes, true)
                                            : card.DmaWrite(kLineDmaEngine, status.slot, line, offset, rowBytes, true);
            if (!moved) return STREAMS_REFUSED;
        }
    }

    if (plan.capture) {
        uint32_t count = 0;
        int dropFrame = 0;
        bool received = (status.rp188[0] & kTimecodeReceived) != 0;
        // Here the register only decides whether a timecode has arrived; the words decoded below
        // are the ring's in both cases.
        if (plan.timecodeFromRegister) {
            uint32_t reg = 0;
            received = card.ReadRegister(kTimecodeRegister, &reg) && (reg & kTimecodeReceived) != 0;
        }
        if (received) {
            if (plan.timecodeFromRegister) {
                QOVTimeCode timecode;
                timecode.SetRP188(status.rp188[0], status.rp188[1], status.rp188[2], timeBase);
                count = timecode.GetCount();
            } else {
                QOVTimeCode2 timecode;
                timecode.SetRP188(status.rp188[0], status.rp188[1], status.rp188[2], timeBase);
                count = timecode.GetCount();
            }
            dropFrame = QOVTimeCode2::IsRP188DropFrame(status.rp188[0], status.rp188[1], status.rp188[2]) ? 1 : 0;
        }
        // Written even when no timecode was received, so that the 0 replaces the value of an
        // earlier frame in a reused record.
        video->SetType64(StreamsDataVideoImage::Timecode, count);
        video->SetType64(StreamsDataVideoImage::DropFrame, dropFrame);
        // Divides by ten to get microseconds, as JUX2DeviceLastFrameEdge does: 400000 becomes
        // 40000.
        video->SetType64(StreamsDataVideoImage::CaptureTime, int64_t(status.time / 10));
        video->SetType64(StreamsDataVideoImage::Size, int64_t(rowBytes) * height);
        // The number of bytes the card delivered replaces the computed size, and may differ from
        // it.
        if (audio) audio->SetType64(StreamsDataBlip::Size, status.audioBytes);
        if (plan.timecodeFromRegister && ancillary) {
            ancillary->SetType64(StreamsDataAncillary::Timecode, count);
            ancillary->SetType64(StreamsDataAncillary::DropFrame, dropFrame);
        }
    }
    return STREAMS_OK;
}

}  // namespace

// Checks the ring's state and fill level, then sorts the frame's records by kind, and only then
// moves pictures. A refusal for state, level or a missing video record therefore leaves both the
// ring and the records unchanged.
int JUX2DeviceTransferFrame(const JUX2TransferPlan& plan, StreamsDataFrame* frame) {
    if (!plan.statusCard || !plan.statusChannel || !frame) return STREAMS_NOT_SUPPORTED;
    const JUX2DeviceChannel& ring = *plan.statusChannel;
    JUX2RingfeedStatus status;
    std::memset(&status, 0, sizeof(status));
    if (!plan.statusCard->GetRingfeedStatus(ring.ringChannel, &status)) return STREAMS_REFUSED;
    const uint32_t state = status.state;
    // A paused or starting ring still takes frames, which lets a playout be filled before it runs.
    // The ready state counts only if the plan allows it.
    const bool running = state == kJUX2RingfeedStarting || state == kJUX2RingfeedRunning ||
                         state == kJUX2RingfeedPaused || (plan.readyStateTransfers && state == kJUX2RingfeedReady);
    if (!running) return STREAMS_REFUSED;
    // With slots 0 to 6 a playout is accepted up to a level of 5 and turned away at 6; a capture
    // needs a level of 2 or more.
    if (plan.capture) {
        // The frame in progress counts: at least one must be complete.
        if (status.bufferLevel < 2) return STREAMS_RING_EMPTY;
    } else if (status.bufferLevel >= ring.lastFrame - ring.firstFrame) {
        // One slot stays for the frame on air.
        return STREAMS_RING_EMPTY;
    }

    StreamsData* audio = nullptr;
    StreamsData* pictures[2] = {nullptr, nullptr};
    StreamsData* ancillary = nullptr;
    for (int i = 0; i < frame->GetCount(); ++i) {
        StreamsData* record = frame->GetData(i);
        if (!record) continue;
        if (record->IsName("StreamsDataBlip")) {
            audio = record;
        } else if (record->IsName("StreamsDataVideoImage")) {
            // The first video record becomes picture 0 and the last one picture 1. With a single
            // record both entries point to it, so a two-picture transfer never meets a null
            // picture.
            if (!pictures[0]) pictures[0] = record;
            pictures[1] = record;
        } else if (record->IsName("StreamsDataAncillary") && !ancillary) {
            ancillary = record;
        }
    }
    if (!pictures[0]) return STREAMS_NO_VIDEO;

    const int count = (plan.features & kJUX2FeatureTwoPictures) ? 2 : 1;
    // Both pictures are given the same audio and ancillary records. The first failure ends the
    // loop, and a picture moved before it stays moved.
    for (int j = 0; j < count; ++j) {
        if (!plan.pictureCard[j]) continue;
        const int rc = TransferPicture(plan, j, pictures[j], audio, ancillary, frame);
        if (rc != STREAMS_OK) return rc;
    }
    return STREAMS_OK;
}

bool JUX2DeviceWaitForFrame(CJUX2Card& card) {
    const DriverEvent event = card.GetInterruptEvent(CJUX2Card::kVerticalInterrupt);
    // Clears a signal left from an earlier interrupt; otherwise the wait below could end at once
    // instead of at the next one.
    if (event.IsValid()) event.Reset();
    // Waiting for field 0 makes the return fall on the start of a frame rather than on its middle.
    if (IsInterlacedOrSegmented(JUX2DeviceCurrentVideoFormat(card))) return card.WaitForFieldInterrupt(0);
    return card.WaitForVerticalInterrupt();
}

bool JUX2DeviceSerialOn(CJUX2Card& card) {
    uint32_t control = 0;
    if (card.ReadRegister(kSerialControl, &control) && (control & kSerialPresent)) {
        // The on bits are added to the value just read, so the register's other bits keep their
        // state.
        card.WriteRegister(kSerialControl, control | kSerialOnBits);
    }
    // Both calls are made before the results are combined, so a failure of the first does not skip
    // the second.
    const bool enabled = card.EnableSerialInterrupt();
    const bool subscribed = card.SubscribeSerialEvent();
    return enabled && subscribed;
}

void JUX2DeviceSerialOff(CJUX2Card& card) {
    uint32_t control = 0;
    // If the register cannot be read or shows no port, nothing is written and the interrupt is
    // left alone.
    if (!card.ReadRegister(kSerialControl, &control) || !(control & kSerialPresent)) return;
    card.WriteRegister(kSerialControl, 0);
    card.DisableSerialInterrupt();
    card.UnsubscribeSerialEvent();
}

// Sends byte by byte and stops at the first write that fails. The transferred count is set in both
// outcomes, so the caller knows where to resume; an empty buffer succeeds with 0.
int JUX2DeviceSerialWrite(CJUX2Card& card, StreamsDataBuffer* buffer) {
    const auto* bytes = static_cast<const uint8_t*>(buffer->GetPointer());
    if (!bytes) return STREAMS_BAD_DATA;
    const int64_t length = buffer->GetLength();
    int64_t written = 0;
    while (written < length) {
        if (!card.WriteRegister(kSerialTransmit, bytes[written])) break;
        ++written;
    }
    buffer->SetTransferred(written);
    return written == length ? STREAMS_OK : STREAMS_REFUSED;
}

// A failed read also gives false, so the caller cannot tell it from a quiet line.
bool JUX2DeviceSerialWaiting(CJUX2Card& card) {
    uint32_t control = 0;
    return card.ReadRegister(kSerialControl, &control) && (control & kSerialData) != 0;
}

// The inner loop drains the bytes that are waiting, and the outer one allows a short pause for
// more. With room for 10 and two bytes waiting, both are read, one wait of 5 ms passes without a
// signal, and the result is STREAMS_OK with a count of 2.
int JUX2DeviceSerialRead(CJUX2Card& card, StreamsDataBuffer* buffer) {
    auto* bytes = static_cast<uint8_t*>(buffer->GetPointer());
    if (!bytes) return STREAMS_BAD_DATA;
    const int64_t length = buffer->GetLength();
    int64_t count = 0;
    // A register the card does not answer is a failure, not an empty line:
    // the deck would otherwise look silent for ever. What came before it is
    // still handed over.
    bool failed = false;
    bool more = length > 0;
    while (more && !failed) {
        uint32_t control = 0;
        if (!card.ReadRegister(kSerialControl, &control)) {
            failed = true;
            break;
        }
        if (!(control & kSerialData)) {
            // Nothing waiting: one short wait for the next byte, then give
            // the caller what came.
            if (card.WaitForSerialInterrupt(kSerialWaitMs)) {
                // The state is read afresh after the signal. If it still shows no data, the inner
                // loop is skipped and the outer one starts another pass.
                if (!card.ReadRegister(kSerialControl, &control)) {
                    failed = true;
                    break;
                }
            } else {
                more = false;
            }
        }
        while (control & kSerialData) {
            uint32_t value = 0;
            if (!card.ReadRegister(kSerialReceive, &value)) {
                failed = true;
                break;
            }
            bytes[count++] = uint8_t(value);
            // Tested right after the store, so a full buffer ends both loops before another byte
            // is taken from the card and lost.
            if (count == length) {
                more = false;
                break;
            }
            if (!card.ReadRegister(kSerialControl, &control)) {
                failed = true;
                break;
            }
        }
    }
    buffer->SetTransferred(count);
    return failed ? STREAMS_REFUSED : STREAMS_OK;
}

// Writes the card's present state into the record. A register that cannot be read gives 0, while
// the ring's properties keep their former values if its status fails.
void JUX2DeviceFillDeviceRecord(CJUX2Card& card, uint32_t ringChannel, StreamsData* record) {
    record->SetType64(StreamsDataDevice::VideoFormat, JUX2DeviceCurrentVideoFormat(card));
    record->SetType64(StreamsDataDevice::PixelFormat, JUX2DeviceCurrentPixelFormat(card, 1));
    uint32_t value = 0;
    record->SetType64(StreamsDataDevice::ProgressiveKind,
                      card.ReadRegister(kSignalFlagRegister, &value) && value == 0 ? 1 : 0);
    int layout = 0;
    // Recodes the register that GetAudioChannelCount also reads: 1 (eight channels) becomes 3, 2
    // (two channels) becomes 1, and 3 (four channels) becomes 2. Other codes and a failed read
    // give 0.
    if (card.ReadRegister(kAudioLayoutRegister, &value)) layout = value == 1 ? 3 : value == 2 ? 1 : value == 3 ? 2 : 0;
    record->SetType64(StreamsDataDevice::AudioLayout, layout);
    record->SetType64(StreamsDataDevice::InputFormat,
                      card.ReadRegister(kInputFormatRegister, &value) ? QOVVideoFormatJux2::FromCard(int(value)) : 0);
    record->SetType64(StreamsDataDevice::CardStatus, card.ReadRegister(kUsableRegister, &value) ? int32_t(value) : 0);
    JUX2RingfeedStatus status;
    std::memset(&status, 0, sizeof(status));
    if (card.GetRingfeedStatus(ringChannel, &status)) {
        record->SetType64(StreamsDataDevice::RingCounter, status.framesProcessed);
        record->SetType64(StreamsDataDevice::DroppedFrames, status.framesDropped);
        record->SetType64(StreamsDataDevice::FramesWaiting, status.bufferLevel);
        // Both end slots count, so 0 to 6 gives 7.
        record->SetType64(StreamsDataDevice::RingFrames, int64_t(status.lastFrame) - status.firstFrame + 1);
    }
}

// Looks the board up in a new scan and needs no open card. The capabilities record is reset only
// once the board is found, so a failure leaves its old content.
int JUX2DeviceQueryFeatures(int boardIndex, StreamsDataDeviceFeatures* features) {
    CJUX2DeviceScanner scanner(true, kJUX2AllBoardTypes);
    JUX2DeviceInfo info;
    if (boardIndex < 0 || !scanner.GetDeviceRecord(size_t(boardIndex), &info, false)) return STREAMS_NOT_SUPPORTED;
    const uint32_t id = info.deviceId;
    features->Reset();
    features->SetTypePath(StreamsDataDeviceFeatures::Name, StreamsPath(info.description));
    int n = 0;
    for (int format = 1; format <= kLastCardVideoFormat; ++format) {
        // The index n moves on only for a supported format, which keeps the list free of gaps. The
        // pixel formats below start again from 0.
        if (CJUX2CanDoVideoFormat(id, format)) {
            features->SetType64N(StreamsDataDeviceFeatures::VideoFormats, QOVVideoFormatJux2::FromCard(format), n++);
        }
    }
    n = 0;
    for (int format = 0; format < kJUX2FrameBufferFormatCount; ++format) {
        if (CJUX2CanDoFrameBufferFormat(id, format)) {
            features->SetType64N(StreamsDataDeviceFeatures::PixelFormats, QOVPixelFormatJux2::FromCard(format), n++);
        }
    }
    // Playing is granted to all models, capture and the deck port to all but one; the remaining
    // flags depend on the model lists.
    int64_t flags = kJUX2CapabilityPlay;
    if (id != CJUX2DeviceID::Wicket) flags |= kJUX2CapabilityCapture | kJUX2CapabilityDeckPort;
    if (HasExtendedCapabilityFlags(id)) flags |= kJUX2CapabilityExtended8 | kJUX2CapabilityExtended10;
    if (CJUX2IsModelInGroup(id, kJUX2GroupQuad)) flags |= kJUX2CapabilityQuad;
    features->SetType64(StreamsDataDeviceFeatures::Capabilities, flags);
    features->SetTypeAudioBase(StreamsDataDeviceFeatures::Audio,
                               QOVAudioBase(48000, 4, CJUX2GetDefaultAudioChannels(id), 0, 0, 1));
    return STREAMS_OK;
}

bool JUX2DeviceLastFrameEdge(CJUX2Card& card, uint32_t ring, int64_t* microseconds) {
    const int format = JUX2DeviceCurrentVideoFormat(card);
    const bool fields = IsInterlacedOrSegmented(format);
    // The ring's status carries the time of the card's last vertical
    // interrupt. With two fields a frame that may be the second field's,
    // half a frame after the edge; the field bit read on both sides of the
    // status tells which, unless an interrupt came in between.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Without fields both values stay 0, so the comparison below holds at the first attempt
        // and nothing is subtracted.
        uint32_t before = 0;
        uint32_t after = 0;
        if (fields && !card.ReadRegister(kStatusRegister, &before, kFieldBit, 23)) return false;
        JUX2RingfeedStatus status;
        std::memset(&status, 0, sizeof(status));
        // An interrupt time of 0 is treated as no time at all, since an edge worked out from it
        // would mean nothing.
        if (!card.GetRingfeedStatus(ring, &status) || status.interruptTime == 0) return false;
        if (fields && !card.ReadRegister(kStatusRegister, &after, kFieldBit, 23)) return false;
        // A changed bit means that a field began between the two reads, so the time cannot be
        // matched to a field. After three such attempts the function gives up.
        if (before != after) continue;
        int64_t edge = int64_t(status.interruptTime / 10);
        // A set bit marks the second field. At 25 frames a second a frame lasts 40000
        // microseconds, so 20000 are taken off to get back to its edge.
        if (after != 0) edge -= QOVVideoFormat(format).GetTimeBase().FramesToMicroseconds(1, true) / 2;
        *microseconds = edge;
        return true;
    }
    return false;
}

int JUX2DeviceFillStampRecord(CJUX2Card& card, uint32_t ring, StreamsData* record) {
    JUX2RingfeedStatus status;
    std::memset(&status, 0, sizeof(status));
    if (!card.GetRingfeedStatus(ring, &status)) return STREAMS_REFUSED;
    const uint32_t s = status.state;
    // States without a counterpart in the record, such as starting, are reported as stopped.
    const StampState state = s == kJUX2RingfeedRunning    ? kStampRunning
                             : s == kJUX2RingfeedStopping ? kStampStopping
                             : s == kJUX2RingfeedPaused   ? kStampPaused
                                                          : kStampStopped;
    // Set before the stamp is fetched, so the state is valid even when the result is
    // STREAMS_REFUSED for want of a stamp. The sequence is then 0.
    record->SetType64(StreamsDataStamp::TransferState, state);
    JUX2FrameStamp stamp;
    std::memset(&stamp, 0, sizeof(stamp));
    const bool stamped = card.GetFrameStamp(ring, status.activeFrame, &stamp);
    record->SetType64(StreamsDataStamp::Sequence, stamped ? stamp.stamp : 0);
    return stamped ? STREAMS_OK : STREAMS_REFUSED;
}
