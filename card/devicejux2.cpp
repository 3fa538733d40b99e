/*
 * Drives one card through several card objects, which OpenDevice opens as the Roles and Features
 * bits ask. OpenDevice first finds the board in a fresh scan, as NewCard needs its number and
 * type, then takes the card, and sets up the video channels last. Write sends control records to
 * Command, which works on the rings of those channels, and TransferFrame moves pictures through
 * them. m_videoFormat and m_frameBufferFormat are chosen at opening and used again when a command
 * sets the channels up anew. Close shuts the roles down and gives the card back last.
 */
#include "card/devicejux2.h"

#include "card/devicefeatures.h"
#include "card/deviceformatmap.h"
#include "card/devicescanner.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datastamp.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kCardStateRegister = 10121;
constexpr uint32_t kAudioLayoutRegister = 10269;
constexpr uint32_t kInputFormatRegister = 10273;
constexpr uint32_t kSignalFlagRegister = 10367;

constexpr uint32_t kCaptureRingFrames = 8;
constexpr uint32_t kMaxPlayoutFrames = 14;
// The frame count assumed when the geometry cannot be read.
constexpr uint32_t kFallbackFrameCount = 18;

// The 1080p formats have two card forms: on the 1080p standard (23-25)
// and on the 1080-line interlaced standard (18-20, level 2).
bool IsLevel2Form(int card) { return card >= 18 && card <= 20; }
bool IsLevel1Form(int card) { return card >= 23 && card <= 25; }

// The framework format and 1080p level of a card format.
int ReadWithLevel(int card, int* level) {
    if (IsLevel2Form(card)) {
        *level = 2;
        // The two forms lie five apart, so 18 is looked up as 23 and gives framework format 29
        // with level 2; 23 itself gives 29 with level 1.
        return QOVVideoFormatJux2::FromCard(card + 5);
    }
    *level = IsLevel1Form(card) ? 1 : 0;
    return QOVVideoFormatJux2::FromCard(card);
}

}  // namespace

StreamsDeviceJux2::StreamsDeviceJux2() { SetName("StreamsDeviceJux2"); }

StreamsDeviceJux2::~StreamsDeviceJux2() { StreamsDeviceJux2::Close(); }

// Makes a card object for the scanned board and answers null both when the allocation fails and
// when the card does not open, so callers need a single test. m_boardNumber and m_boardType must
// be set first.
template <class T>
std::unique_ptr<T> StreamsDeviceJux2::NewCard() {
    std::unique_ptr<T> card;
    if constexpr (std::is_same<T, CJUX2CardComponent>::value) {
        card.reset(new (std::nothrow) CJUX2CardComponent(m_boardNumber, m_boardType));
    } else {
        card.reset(new (std::nothrow) CJUX2Card(m_boardNumber, false, m_boardType, nullptr));
    }
    if (card && !card->IsOpen()) card.reset();
    return card;
}

// A role whose card object cannot be made ends the method at once and leaves the roles before it
// open until Close, whereas a failing feature query or serial port only sets the result and lets
// the later roles open.
int StreamsDeviceJux2::OpenDevice(int take) {
    const int opened = StreamsDevice::OpenDevice(take);
    if (opened != STREAMS_OK) return opened;
    // Board is a position in the scan list of all board types, not a board number: numbers start
    // again at 0 for each type, so the record supplies the number and type to open.
    const int board = m_device.GetTypeInt(StreamsDataDevice::Board);
    if (board < 0) return STREAMS_NOT_SUPPORTED;
    CJUX2DeviceScanner scanner(true, kJUX2AllBoardTypes);
    JUX2DeviceInfo info;
    if (!scanner.GetDeviceRecord(size_t(board), &info, false)) return STREAMS_NOT_SUPPORTED;
    m_boardNumber = info.boardNumber;
    m_boardType = info.boardType;
    m_deviceId = info.deviceId;
    m_roles = m_device.GetType64(StreamsDataDevice::Roles);

    int result = STREAMS_OK;
    if ((m_roles & kDeviceRoleOwner) && !m_owner) {
        m_owner = NewCard<CJUX2Card>();
        if (!m_owner) return STREAMS_NOT_OPEN;
        // Taken first: a card another process holds keeps its modes.
        const uint32_t key = uint32_t(m_device.GetTypeInt(StreamsDataDevice::AppKey));
        // The automatic key goes with process ID 0, any other key with this process's ID. Both are
        // kept because Close must release the card with the same pair.
        const uint32_t processId = key == kAutoKey ? 0 : JUX2DeviceProcessId();
        if (!m_owner->AcquireForProcess(key, processId)) {
            m_owner.reset();
            return STREAMS_ALREADY;
        }
        m_key = key;
        m_processId = processId;
        // The mode is saved before it is changed so that Close can put it back; 1 stands in when
        // it cannot be read.
        if (!m_owner->GetControlMode(&m_savedControlMode)) m_savedControlMode = 1;
        m_owner->SetControlMode(1);
        m_owner->SetRegister10374(1);
    }
    if ((m_roles & kDeviceRoleFeatures) && !m_featuresCard) {
        m_featuresCard = NewCard<CJUX2Card>();
        if (!m_featuresCard) return STREAMS_NOT_OPEN;
        result = QueryDeviceFeatures();
    }
    if ((m_roles & kDeviceRoleComponentA) && !m_componentA) {
        m_componentA = NewCard<CJUX2CardComponent>();
        if (!m_componentA) return STREAMS_NOT_OPEN;
    }
    if ((m_roles & kDeviceRoleComponentB) && !m_componentB) {
        m_componentB = NewCard<CJUX2CardComponent>();
        if (!m_componentB) return STREAMS_NOT_OPEN;
    }
    if ((m_roles & kDeviceRoleSerial) && !m_serial) {
        m_serial = NewCard<CJUX2Card>();
        if (!m_serial) return STREAMS_NOT_OPEN;
        if (!JUX2DeviceSerialOn(*m_serial)) result = STREAMS_NOT_SUPPORTED;
    }
    if (m_roles & kDeviceRoleVideo) {
        const int video = OpenVideoChannels();
        if (video != STREAMS_OK) return video;
    }
    return result;
}

// When the device record names no video format, the card's present one is written into the record
// with its level, and the rest works from the record. A card at 18 is stored as 29 with level 2,
// which ToCard turns into 23 and the level correction back into 18.
int StreamsDeviceJux2::CardVideoFormat(CJUX2Card& card) {
    int level = 0;
    if (m_device.GetTypeInt(StreamsDataDevice::VideoFormat) == 0) {
        int current = 0;
        if (!card.GetVideoFormat(&current)) current = 0;
        m_device.SetType64(StreamsDataDevice::VideoFormat, ReadWithLevel(current, &level));
        m_device.SetType64(StreamsDataDevice::Level1080p, level);
    }
    int format = QOVVideoFormatJux2::ToCard(m_device.GetTypeInt(StreamsDataDevice::VideoFormat));
    level = m_device.GetTypeInt(StreamsDataDevice::Level1080p);
    if (level == 1 && IsLevel2Form(format)) format += 5;
    if (level == 2 && IsLevel1Form(format)) format -= 5;
    return format;
}

int StreamsDeviceJux2::OpenVideoChannels() {
    const int64_t features = m_device.GetType64(StreamsDataDevice::Features);
    const int direction = m_device.GetTypeInt(StreamsDataDevice::Direction);
    if (!(features & kJUX2FeatureEnable) ||
        (direction != kDeviceDirectionPlayout && direction != kDeviceDirectionCapture)) {
        return STREAMS_NOT_SUPPORTED;
    }
    const bool capture = direction == kDeviceDirectionCapture;
    if (!m_video[0]) {
        m_video[0] = NewCard<CJUX2CardComponent>();
        if (!m_video[0]) return STREAMS_NOT_OPEN;
    }
    CJUX2CardComponent& first = *m_video[0];
    m_frameBufferFormat = JUX2DeviceChooseFrameBufferFormat(first, 1, &m_device);
    if (m_frameBufferFormat == kJUX2RefusedFrameBufferFormat) return STREAMS_NOT_SUPPORTED;
    // This must be read before CardVideoFormat, which fills an empty VideoFormat from the card;
    // afterwards a requested format could not be told from one found on the card.
    const bool asked = m_device.GetTypeInt(StreamsDataDevice::VideoFormat) != 0;
    m_videoFormat = CardVideoFormat(first);
    // A format the card cannot run is refused, never replaced.
    if (asked && m_videoFormat == 0) return STREAMS_NOT_SUPPORTED;

    const uint32_t wanted = uint32_t(m_device.GetTypeInt(StreamsDataDevice::PlayoutFrames));
    bool initialised = ConfigureVideoChannel(first, false, capture, wanted);
    if (features & kJUX2FeatureTwoPictures) {
        if (!m_video[1]) {
            m_video[1] = NewCard<CJUX2CardComponent>();
            if (!m_video[1]) return STREAMS_NOT_OPEN;
        }
        // The call stands before && so that channel 2 is set up even when channel 1 failed; either
        // failure makes the result STREAMS_REFUSED, with both channel objects kept.
        initialised = ConfigureVideoChannel(*m_video[1], true, capture, wanted) && initialised;
    }
    JUX2DeviceEnableAudio(first, 1, m_deviceId);
    return initialised ? STREAMS_OK : STREAMS_REFUSED;
}

uint32_t StreamsDeviceJux2::RingSize(CJUX2Card& card, bool capture, uint32_t wanted, int frameBufferFormat) {
    uint32_t frames = kCaptureRingFrames;
    if (!capture) {
        int geometry = 0;
        const uint32_t n = card.GetFrameGeometry(&geometry)
                               ? uint32_t(CJUX2GetFrameCount(m_deviceId, geometry, frameBufferFormat))
                               : kFallbackFrameCount;
        // Unsigned on purpose: a model without a frame count (0) has no cap.
        const uint32_t cap = std::min(n - 2, (n - 1) / 2 - 1) + 1;
        // With room for 18 frames the cap is min(16, 7) + 1 = 8, so 10 wanted frames become 8;
        // with room for 32 it is 15 and kMaxPlayoutFrames decides. A count of 0 wraps round to a
        // cap of 0x7FFFFFFF.
        frames = std::min(std::min(wanted, kMaxPlayoutFrames), cap);
    }
    // Halving rounds down: 8 gives 4 for each channel, 3 gives 1, and 1 gives 0, which the last
    // line raises to 1.
    if (m_device.GetType64(StreamsDataDevice::Features) & kJUX2FeatureTwoPictures) frames /= 2;
    // A ring needs a frame; an empty one would have no last frame.
    return std::max<uint32_t>(frames, 1);
}

bool StreamsDeviceJux2::ConfigureVideoChannel(CJUX2CardComponent& component, bool second, bool capture,
                                              uint32_t ringFrames) {
    JUX2DeviceChannel& channel = component.Channel();
    channel.capture = capture;
    channel.vancRegister = second ? 5 : 1;
    channel.frameBufferChannel = second ? 2 : 1;
    channel.ringChannel = capture ? (second ? 3 : 2) : (second ? 1 : 0);
    // The ring is counted in frames of the geometry the set-up leaves.
    auto chooseRing = [&](CJUX2Card& card, JUX2DeviceChannel* ch, int frameBufferFormat) {
        const uint32_t c = RingSize(card, capture, ringFrames, frameBufferFormat);
        // The second ring starts where the first ends as long as both have the same length: with 4
        // frames each, channel 1 has 0 to 3 and channel 2 has 4 to 7.
        ch->firstFrame = second ? c : 0;
        ch->lastFrame = ch->firstFrame + c - 1;
    };
    return JUX2DeviceConfigureChannel(component, &channel, m_device.GetType64(StreamsDataDevice::Features),
                                      m_videoFormat, m_frameBufferFormat, chooseRing);
}

// Each part is tested before it is shut down, so a closed or partly opened node can be closed too.
// The owner comes last, so the card stays taken until the other card objects are gone.
int StreamsDeviceJux2::Close() {
    for (int i = 1; i >= 0; --i) {
        if (!m_video[i]) continue;
        m_video[i]->StopRingfeed(m_video[i]->Channel().ringChannel);
        m_video[i]->Close();
        m_video[i].reset();
    }
    for (auto* component : {&m_componentA, &m_componentB}) {
        if (!*component) continue;
        (*component)->Close();
        component->reset();
    }
    if (m_serial) {
        JUX2DeviceSerialOff(*m_serial);
        m_serial->Close();
        m_serial.reset();
    }
    if (m_featuresCard) {
        m_featuresCard->Close();
        m_featuresCard.reset();
    }
    if (m_owner) {
        m_owner->ReleaseForProcess(m_key, m_processId);
        m_owner->SetControlMode(m_savedControlMode);
        m_owner->SetRegister10374(0);
        m_owner->Close();
        m_owner.reset();
    }
    m_roles = 0;
    m_savedControlMode = 1;
    StreamsDevice::Close();
    return STREAMS_OK;
}

int StreamsDeviceJux2::Query(StreamsData* record) {
    if (IsRecord(record, "StreamsDataDevice")) {
        if (!m_featuresCard) return STREAMS_REFUSED;
        const int copied = StreamsDevice::Query(record);
        if (copied != STREAMS_OK) return copied;
        CJUX2Card& card = *m_featuresCard;
        JUX2DeviceFillDeviceRecord(card, 0, record);
        uint32_t value = 0;
        record->SetType64(StreamsDataDevice::CardFlag,
                          card.ReadRegister(kCardStateRegister, &value) && value != 0 ? 1 : 0);
        int level = 0;
        // The register holds a card format number: 19 gives format 30 with level 2. An unreadable
        // register gives 0 for both.
        const int input = card.ReadRegister(kInputFormatRegister, &value) ? ReadWithLevel(int(value), &level) : 0;
        record->SetType64(StreamsDataDevice::InputFormat, input);
        record->SetType64(StreamsDataDevice::Level1080p, level);
        return STREAMS_OK;
    }
    if (IsRecord(record, "StreamsDataStamp")) return QueryStamp(record);
    return StreamsDevice::Query(record);
}

int StreamsDeviceJux2::QueryStamp(StreamsData* record) {
    if (!m_featuresCard) return STREAMS_REFUSED;
    return JUX2DeviceFillStampRecord(*m_featuresCard, 0, record);
}

int StreamsDeviceJux2::Read(StreamsData* record) { return ReadCardRecord(record, m_serial.get()); }

int StreamsDeviceJux2::Write(StreamsData* record) {
    if (IsRecord(record, "StreamsDataControl")) return Command(record);
    return WriteCardRecord(record, m_serial.get());
}

int StreamsDeviceJux2::Command(StreamsData* control) {
    const int command = control->GetTypeInt(StreamsDataControl::Command);
    // With a second channel, the transport commands that call this wait on it once and then act on
    // channel 1 and channel 2 in turn; with one channel nothing is waited for.
    auto waitForChannel2 = [this] {
        if (m_video[1]) JUX2DeviceWaitForFrame(*m_video[1]);
    };
    switch (command) {
    case kCommandPlay:
        waitForChannel2();
        for (auto& v : m_video) {
            if (v) v->StartRingfeed(v->Channel().ringChannel);
        }
        return STREAMS_OK;
    case kCommandPause:
    case kCommandResumeTransfer:
    case kCommandPauseTransfer:
        waitForChannel2();
        for (auto& v : m_video) {
            // The flag is true only for kCommandResumeTransfer; kCommandPause and
            // kCommandPauseTransfer therefore do the same thing.
            if (v) v->PauseRingfeed(v->Channel().ringChannel, command == kCommandResumeTransfer);
        }
        return STREAMS_OK;
    case kCommandStop:
        waitForChannel2();
        for (auto& v : m_video) {
            if (!v) continue;
            v->StopRingfeed(v->Channel().ringChannel);
            v->RingfeedCommand6(v->Channel().ringChannel);
        }
        return STREAMS_OK;
    case kCommandWaitInputVertical:
        if (!m_componentA) return STREAMS_REFUSED;
        if (m_roles & kDeviceRoleComponentA) JUX2DeviceWaitForFrame(*m_componentA);
        return STREAMS_OK;
    case kCommandStopRing:
        for (auto& v : m_video) {
            if (v) v->RingfeedCommand6(v->Channel().ringChannel);
        }
        return STREAMS_OK;
    case kCommandWaitOutputVertical:
        if (!m_componentB) return STREAMS_REFUSED;
        if (m_roles & kDeviceRoleComponentB) JUX2DeviceWaitForFrame(*m_componentB);
        return STREAMS_OK;
    case kCommandApplyOutputMode2:
    case kCommandApplyOutputMode3:
    case kCommandApplyOutput: {
        const uint32_t wanted = uint32_t(m_device.GetTypeInt(StreamsDataDevice::PlayoutFrames));
        // RingSize still divides these counts: with two pictures, both 2 and 3 frames end as 1
        // frame per channel.
        const uint32_t frames = command == kCommandApplyOutputMode2   ? 2
                                : command == kCommandApplyOutputMode3 ? 3
                                                                      : wanted;
        // Each channel keeps its own registers and its own part of the
        // frame memory, as it was opened.
        for (int i = 0; i < 2; ++i) {
            if (m_video[i]) ConfigureVideoChannel(*m_video[i], i == 1, false, frames);
        }
        return STREAMS_OK;
    }
    default:
        return StreamsDevice::Write(control);
    }
}

int StreamsDeviceJux2::PrepareCaptureFrame(StreamsDataFrame* frame) {
    if (!m_video[0]) return STREAMS_NOT_SUPPORTED;
    int vancLines = 0;
    bool taller = false;
    if (m_device.GetType64(StreamsDataDevice::Features) & kJUX2FeatureVanc) {
        vancLines = JUX2DeviceVancLines(*m_video[0], &taller);
    }
    return JUX2DevicePrepareCaptureFrame(*m_video[0], m_video[0]->Channel().frameBufferChannel,
                                         m_device.GetTypeInt(StreamsDataDevice::Squeeze), vancLines, taller, frame);
}

int StreamsDeviceJux2::TransferFrame(StreamsDataFrame* frame, bool playout) {
    if (!m_video[0]) return STREAMS_NOT_SUPPORTED;
    JUX2TransferPlan plan;
    plan.capture = !playout;
    plan.features = m_device.GetType64(StreamsDataDevice::Features);
    plan.statusCard = m_video[0].get();
    plan.statusChannel = &m_video[0]->Channel();
    for (int j = 0; j < 2; ++j) {
        // Without a second channel, pictureCard[1] is null and pictureRing[1] keeps the plan's own
        // initial value.
        plan.pictureCard[j] = m_video[j].get();
        if (m_video[j]) plan.pictureRing[j] = m_video[j]->Channel().ringChannel;
    }
    plan.readyStateTransfers = true;
    plan.wideBottomUpByLines = true;
    plan.timecodeFromRegister = true;
    return JUX2DeviceTransferFrame(plan, frame);
}

int StreamsDeviceJux2::QueryDeviceFeatures() {
    return JUX2DeviceQueryFeatures(m_device.GetTypeInt(StreamsDataDevice::Board), &m_features);
}

// Prefers video channel 1, then the features card, then the owner. The node keeps ownership, so
// the pointer must not outlive Close; it is null when only the serial or component roles are open,
// and the format methods then answer false or 0.
CJUX2Card* StreamsDeviceJux2::AnyCard() const {
    if (m_video[0]) return m_video[0].get();
    if (m_featuresCard) return m_featuresCard.get();
    return m_owner.get();
}

// Uses the first card form from the table, so framework format 29 sets 23 and never the level 2
// form 18. Only the card changes: m_videoFormat stays as chosen at opening.
bool StreamsDeviceJux2::SetVideoFormat(int format) {
    CJUX2Card* card = AnyCard();
    const int cardFormat = QOVVideoFormatJux2::ToCard(format);
    if (!card || !CJUX2CanDoVideoFormat(m_deviceId, cardFormat)) return false;
    return card->SetVideoFormat(cardFormat, false, false);
}

int StreamsDeviceJux2::GetVideoFormat() {
    CJUX2Card* card = AnyCard();
    return card ? JUX2DeviceCurrentVideoFormat(*card) : 0;
}

// Framework pixel format 5 is checked and set as frame-buffer format 4; one without a card form is
// asked about as 23. The change goes to frame-buffer channel 1 only.
bool StreamsDeviceJux2::SetPixelFormat(int format) {
    CJUX2Card* card = AnyCard();
    const int frameBuffer = QOVPixelFormatJux2::ToCard(format);
    if (!card || !CJUX2CanDoFrameBufferFormat(m_deviceId, frameBuffer)) return false;
    return card->SetFrameBufferFormat(1, frameBuffer, true);
}

int StreamsDeviceJux2::GetPixelFormat() {
    CJUX2Card* card = AnyCard();
    return card ? JUX2DeviceCurrentPixelFormat(*card, 1) : 0;
}

// Both 1080p forms give the same answer, 18 and 23 both being 29, so unlike Query this does not
// tell the level.
int StreamsDeviceJux2::GetInputVideoFormat() {
    CJUX2Card* card = AnyCard();
    uint32_t input = 0;
    if (!card || !card->ReadRegister(kInputFormatRegister, &input)) return 0;
    return QOVVideoFormatJux2::FromCard(int(input));
}

// An answer of 0 means no card or an unreadable register; a layout other than 1, 2 or 3, 0
// included, counts as one channel.
int StreamsDeviceJux2::GetAudioChannelCount() {
    CJUX2Card* card = AnyCard();
    uint32_t layout = 0;
    if (!card || !card->ReadRegister(kAudioLayoutRegister, &layout)) return 0;
    switch (layout) {
    case 1: return 8;
    case 2: return 2;
    case 3: return 4;
    default: return 1;
    }
}

// True needs a successful read of 0, so false can also mean that there is no card to ask or that
// the read failed.
bool StreamsDeviceJux2::IsRegister10367Clear() {
    CJUX2Card* card = AnyCard();
    uint32_t value = 0;
    return card && card->ReadRegister(kSignalFlagRegister, &value) && value == 0;
}
