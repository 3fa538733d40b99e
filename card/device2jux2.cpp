/*
 * Runs one JUX2 card as a StreamsDevice node: it opens and takes the card, sets up a channel with
 * its frame ring, and turns control records into ring requests. OpenDevice creates the card object
 * the other methods work on; kCommandStartDevice leads to SetUpChannel, which fills m_channel, and
 * the transport commands and TransferFrame then go by m_channel. The flags m_acquired and
 * m_setUpCard record how far OpenDevice got, and Close undoes just that much. The register and
 * ring work itself is done by the JUX2Device functions, which take the card by reference, so
 * m_card is tested for null before they are called.
 */
#include "card/device2jux2.h"

#include "card/devicefeatures.h"
#include "card/deviceformatmap.h"
#include "card/devicescanner.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datastamp.h"

#include <cstring>
#include <new>

namespace {

constexpr uint32_t kInputFormatRegister = 10273;
constexpr uint32_t kAudioLayoutRegister = 10269;
constexpr uint32_t kSignalFlagRegister = 10367;

// With two pictures TransferFrame also uses the ring after these, so a capture then runs on rings
// 2 and 3 and a playout on 0 and 1.
constexpr uint32_t kCaptureRing = 2;
constexpr uint32_t kPlayoutRing = 0;

}  // namespace

StreamsDevice2Jux2::StreamsDevice2Jux2() { SetName("StreamsDevice2Jux2"); }

// The call is qualified because a destructor does not reach overrides in derived classes; a class
// that overrides Close must do its own closing before this runs.
StreamsDevice2Jux2::~StreamsDevice2Jux2() { StreamsDevice2Jux2::Close(); }

// Opens the card, then takes it for this process if both a key and take are given. The result of
// the take decides who sets the card up: only the first taker touches the control mode and the
// serial port.
int StreamsDevice2Jux2::OpenDevice(int take) {
    m_acquired = false;
    m_setUpCard = false;
    const int opened = StreamsDevice::OpenDevice(take);
    if (opened != STREAMS_OK) return opened;
    const int board = m_device.GetTypeInt(StreamsDataDevice::Board);
    if (board < 0) return STREAMS_NOT_SUPPORTED;

    CJUX2DeviceScanner scanner(true, kJUX2AllBoardTypes);
    JUX2DeviceInfo info;
    if (!scanner.GetDeviceRecord(size_t(board), &info, false)) return STREAMS_NOT_SUPPORTED;
    if (!m_card) {
        // The scan numbers cards across board types; the driver numbers
        // them within their type.
        m_card.reset(NewCard(info.boardNumber, info.boardType));
        // Out of memory and a card that does not open end alike. The pointer is reset so that a
        // non-null m_card means an opened card, which is what the other methods test for.
        if (!m_card || !m_card->IsOpen()) {
            m_card.reset();
            return STREAMS_NOT_OPEN;
        }
        m_deviceId = info.deviceId;
    }

    // The card signals every subscribed object, so a node beside the one
    // that set the card up (the deck's serial node, a second node of this
    // process) still wakes at each byte that arrives and at each frame,
    // instead of sleeping out a serial read's or a frame wait's whole
    // time-out. A subscription the card refuses leaves exactly those blind
    // waits, so it fails nothing.
    const auto listenBeside = [this] {
        m_card->SubscribeSerialEvent();
        m_card->SubscribeVerticalEvent();
    };
    const uint32_t key = uint32_t(m_device.GetTypeInt(StreamsDataDevice::AppKey));
    // Without a key or a take both flags stay false, so Close neither releases the card nor
    // restores settings. The capabilities record is not filled on this path.
    if (key == 0 || !take) {
        listenBeside();
        return STREAMS_OK;
    }
    const uint32_t processId = JUX2DeviceProcessId();
    bool first = false;
    if (!m_card->AcquireForProcess(key, processId, &first)) return STREAMS_ALREADY;
    m_acquired = true;
    m_key = key;
    m_processId = processId;
    if (!first) {
        // Another node of this process took the card and set it up: the
        // port, the modes and the rings stay that node's to let go.
        listenBeside();
        return QueryDeviceFeatures();
    }
    // Set before the steps below, so that Close still undoes them when the serial port fails and
    // OpenDevice returns early.
    m_setUpCard = true;
    // If the present mode cannot be read, 1 is kept as the mode to restore, the same value that is
    // set next.
    if (!m_card->GetControlMode(&m_savedControlMode)) m_savedControlMode = 1;
    m_card->SetControlMode(1);
    m_card->SetRegister10374(1);
    if (!JUX2DeviceSerialOn(*m_card)) return STREAMS_NOT_SUPPORTED;
    m_card->EnableVerticalInterrupt();
    m_card->SubscribeVerticalEvent();
    return QueryDeviceFeatures();
}

// The nothrow form gives null instead of an exception when memory runs out; OpenDevice tests for
// it. The caller owns the result.
CJUX2Card* StreamsDevice2Jux2::NewCard(uint32_t boardNumber, uint32_t boardType) {
    return new (std::nothrow) CJUX2Card(boardNumber, false, boardType, nullptr);
}

// Undoes OpenDevice in an order that needs the card object to the end: settings first, then the
// release of the take, then the object. A second call finds no card and only runs the base's
// Close.
int StreamsDevice2Jux2::Close() {
    if (m_card) {
        if (m_setUpCard) {
            JUX2DeviceSerialOff(*m_card);
            m_card->StopRingfeed(m_channel.ringChannel);
            m_card->SetControlMode(m_savedControlMode);
            m_card->SetRegister10374(0);
            m_card->UnsubscribeVerticalEvent();
        }
        if (m_acquired) m_card->ReleaseForProcess(m_key, m_processId);
        // Closing the card object lets go of every subscription it holds.
        m_card->Close();
        m_card.reset();
    }
    m_acquired = false;
    m_setUpCard = false;
    StreamsDevice::Close();
    return STREAMS_OK;
}

int StreamsDevice2Jux2::Query(StreamsData* record) {
    if (IsRecord(record, "StreamsDataDevice")) {
        if (!m_card) return STREAMS_NOT_SUPPORTED;
        // The base copies the held record first and the card's present values are written over it;
        // the other way round the held values would hide them.
        const int copied = StreamsDevice::Query(record);
        if (copied != STREAMS_OK) return copied;
        const bool capture = m_device.GetTypeInt(StreamsDataDevice::Direction) == kDeviceDirectionCapture;
        JUX2DeviceFillDeviceRecord(*m_card, capture ? kCaptureRing : kPlayoutRing, record);
        return STREAMS_OK;
    }
    if (IsRecord(record, "StreamsDataStamp")) return QueryStamp(record);
    return StreamsDevice::Query(record);
}

int StreamsDevice2Jux2::QueryStamp(StreamsData* record) {
    if (!m_card) return STREAMS_NOT_SUPPORTED;
    return JUX2DeviceFillStampRecord(*m_card, kPlayoutRing, record);
}

int StreamsDevice2Jux2::Read(StreamsData* record) { return ReadCardRecord(record, m_card.get()); }

int StreamsDevice2Jux2::Write(StreamsData* record) {
    if (IsRecord(record, "StreamsDataControl")) return Command(record);
    return WriteCardRecord(record, m_card.get());
}

// Needs m_card; Command tests it beforehand. The result of the wait is dropped, so a time-out
// delays a transport command but does not cancel it.
void StreamsDevice2Jux2::WaitForNextFrame() { JUX2DeviceWaitForFrame(*m_card); }

// The first switch picks out the commands that need the card and hands the rest to the base; the
// second carries them out. A new card command must be entered in both, or it goes to the base or
// ends as not supported.
int StreamsDevice2Jux2::Command(StreamsData* control) {
    const int command = control->GetTypeInt(StreamsDataControl::Command);
    switch (command) {
    case kCommandPlay:
    case kCommandPause:
    case kCommandResumeTransfer:
    case kCommandPauseTransfer:
    case kCommandStop:
    case kCommandWaitInputVertical:
    case kCommandStopRing:
    case kCommandStartDevice:
    case kCommandStopDevice:
        if (!m_card) return STREAMS_NOT_SUPPORTED;
        break;
    default:
        return StreamsDevice::Write(control);
    }
    const uint32_t ring = m_channel.ringChannel;
    switch (command) {
    case kCommandPlay:
        WaitForNextFrame();
        return m_card->StartRingfeed(ring) ? STREAMS_OK : STREAMS_REFUSED;
    // Three commands share one request, whose flag is true only for kCommandResumeTransfer.
    case kCommandPause:
    case kCommandResumeTransfer:
    case kCommandPauseTransfer:
        WaitForNextFrame();
        return m_card->PauseRingfeed(ring, command == kCommandResumeTransfer) ? STREAMS_OK : STREAMS_REFUSED;
    case kCommandStop:
        WaitForNextFrame();
        m_card->StopRingfeed(ring);
        // The outcome of the command is that of this second request; the result of the stop before
        // it is not looked at.
        return m_card->RingfeedCommand6(ring) ? STREAMS_OK : STREAMS_REFUSED;
    case kCommandWaitInputVertical:
        return JUX2DeviceWaitForFrame(*m_card) ? STREAMS_OK : STREAMS_REFUSED;
    case kCommandStopRing:
        return m_card->RingfeedCommand6(ring) ? STREAMS_OK : STREAMS_REFUSED;
    case kCommandStartDevice:
        return SetUpChannel();
    case kCommandStopDevice: {
        JUX2RingfeedStatus status;
        std::memset(&status, 0, sizeof(status));
        // The active frame has to be known before the next request, so a failed status ends the
        // command with the ring untouched.
        if (!m_card->GetRingfeedStatus(ring, &status)) return STREAMS_REFUSED;
        m_card->RingfeedCommand15(0, status.activeFrame);
        return m_card->RingfeedCommand6(ring) ? STREAMS_OK : STREAMS_REFUSED;
    }
    default:
        return STREAMS_NOT_SUPPORTED;
    }
}

// Checks features, direction and formats before it writes a setting to the card, so a
// STREAMS_NOT_SUPPORTED result leaves the card as it was.
int StreamsDevice2Jux2::SetUpChannel() {
    const int64_t features = m_device.GetType64(StreamsDataDevice::Features);
    if (!(features & kJUX2FeatureEnable)) return STREAMS_NOT_SUPPORTED;
    const int direction = m_device.GetTypeInt(StreamsDataDevice::Direction);
    if (direction != kDeviceDirectionPlayout && direction != kDeviceDirectionCapture) return STREAMS_NOT_SUPPORTED;
    const bool capture = direction == kDeviceDirectionCapture;

    const int frameBuffer = JUX2DeviceChooseFrameBufferFormat(*m_card, 1, &m_device);
    if (frameBuffer == kJUX2RefusedFrameBufferFormat) return STREAMS_NOT_SUPPORTED;
    const int asked = m_device.GetTypeInt(StreamsDataDevice::VideoFormat);
    int video = 0;
    if (asked != 0) {
        // A format the card cannot run is refused, never replaced.
        video = QOVVideoFormatJux2::ToCard(asked);
        if (video == 0) return STREAMS_NOT_SUPPORTED;
    } else {
        // With no format asked for, a capture follows the signal at the input and a playout the
        // card's own setting. A failed read leaves 0, for which JUX2DeviceConfigureChannel asks
        // the card again.
        if (capture) {
            uint32_t input = 0;
            video = m_card->ReadRegister(kInputFormatRegister, &input) ? int(input) : 0;
        } else if (!m_card->GetVideoFormat(&video)) {
            video = 0;
        }
        m_device.SetType64(StreamsDataDevice::VideoFormat, QOVVideoFormatJux2::FromCard(video));
    }

    // Starts from a fresh channel so that nothing of an earlier set-up stays in it.
    m_channel = JUX2DeviceChannel();
    m_channel.capture = capture;
    m_channel.vancRegister = 1;
    m_channel.frameBufferChannel = 1;
    m_channel.ringChannel = capture ? kCaptureRing : kPlayoutRing;
    m_channel.firstFrame = 0;
    // Both ends count: slots 0 to 6 make seven frames, and with two pictures 0 to 2 make three.
    m_channel.lastFrame = (features & kJUX2FeatureTwoPictures) ? 2 : 6;
    const bool initialised = JUX2DeviceConfigureChannel(*m_card, &m_channel, features, video, frameBuffer);
    // Audio is enabled even if the ring did not initialise; the result reports the ring alone.
    JUX2DeviceEnableAudio(*m_card, 1, m_deviceId);
    return initialised ? STREAMS_OK : STREAMS_REFUSED;
}

// Without the VANC feature the line count stays 0, and the frame is described with the bare
// picture height.
int StreamsDevice2Jux2::PrepareCaptureFrame(StreamsDataFrame* frame) {
    if (!m_card) return STREAMS_NOT_SUPPORTED;
    int vancLines = 0;
    bool taller = false;
    if (m_device.GetType64(StreamsDataDevice::Features) & kJUX2FeatureVanc) {
        vancLines = JUX2DeviceVancLines(*m_card, &taller);
    }
    return JUX2DevicePrepareCaptureFrame(*m_card, m_channel.frameBufferChannel,
                                         m_device.GetTypeInt(StreamsDataDevice::Squeeze), vancLines, taller, frame);
}

int StreamsDevice2Jux2::TransferFrame(StreamsDataFrame* frame, bool playout) {
    if (!m_card) return STREAMS_NOT_SUPPORTED;
    // Works on a copy, so the ring follows the direction of this call while m_channel, with its
    // slot range, stays as set up.
    JUX2DeviceChannel ring = m_channel;
    ring.ringChannel = playout ? kPlayoutRing : kCaptureRing;
    JUX2TransferPlan plan;
    plan.capture = !playout;
    plan.features = m_device.GetType64(StreamsDataDevice::Features);
    plan.statusCard = m_card.get();
    plan.statusChannel = &ring;
    plan.pictureCard[0] = plan.pictureCard[1] = m_card.get();
    plan.pictureRing[0] = ring.ringChannel;
    plan.pictureRing[1] = ring.ringChannel + 1;
    return JUX2DeviceTransferFrame(plan, frame);
}

int StreamsDevice2Jux2::QueryDeviceFeatures() {
    return JUX2DeviceQueryFeatures(m_device.GetTypeInt(StreamsDataDevice::Board), &m_features);
}

// Writes to the card only, not to the device record; a later kCommandStartDevice goes by the
// format held in the record.
bool StreamsDevice2Jux2::SetVideoFormat(int format) {
    const int card = QOVVideoFormatJux2::ToCard(format);
    if (!m_card || !CJUX2CanDoVideoFormat(m_deviceId, card)) return false;
    return m_card->SetVideoFormat(card, false, false);
}

int StreamsDevice2Jux2::GetVideoFormat() { return m_card ? JUX2DeviceCurrentVideoFormat(*m_card) : 0; }

bool StreamsDevice2Jux2::SetPixelFormat(int format) {
    const int frameBuffer = QOVPixelFormatJux2::ToCard(format);
    if (!m_card || !CJUX2CanDoFrameBufferFormat(m_deviceId, frameBuffer)) return false;
    return m_card->SetFrameBufferFormat(m_channel.frameBufferChannel, frameBuffer, true);
}

int StreamsDevice2Jux2::GetPixelFormat() {
    return m_card ? JUX2DeviceCurrentPixelFormat(*m_card, m_channel.frameBufferChannel) : 0;
}

int StreamsDevice2Jux2::GetInputVideoFormat() {
    uint32_t input = 0;
    if (!m_card || !m_card->ReadRegister(kInputFormatRegister, &input)) return 0;
    return QOVVideoFormatJux2::FromCard(int(input));
}

// Gives 0 only when there is no card or the register cannot be read; a code outside 1 to 3 counts
// as one channel. Code 3, for example, gives 4.
int StreamsDevice2Jux2::GetAudioChannelCount() {
    uint32_t layout = 0;
    if (!m_card || !m_card->ReadRegister(kAudioLayoutRegister, &layout)) return 0;
    switch (layout) {
    case 1: return 8;
    case 2: return 2;
    case 3: return 4;
    default: return 1;
    }
}

// False also covers a missing card and a failed read, so it does not prove that the register holds
// a value other than 0.
bool StreamsDevice2Jux2::IsRegister10367Clear() {
    uint32_t value = 0;
    return m_card && m_card->ReadRegister(kSignalFlagRegister, &value) && value == 0;
}

bool StreamsDevice2Jux2::LastFrameEdge(int64_t* microseconds) {
    return m_card && microseconds && JUX2DeviceLastFrameEdge(*m_card, m_channel.ringChannel, microseconds);
}
