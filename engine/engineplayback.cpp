// The playback engine's node operations and commands: open and close, the
// settings and status records, and seek, step, play, speed and stop.
#include "engine/engineplayback.h"

#include "card/streamsdevice.h"
#include "engine/engineplaybackformat.h"
#include "streams/records/datacodecfeatures.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datadevice.h"
#include "streams/records/datadevicefeatures.h"
#include "streams/records/datamedia.h"
#include "streams/records/datapattern.h"
#include "streams/records/datascale.h"
#include "streams/records/datastamp.h"
#include "streams/records/datavideoimage.h"
#include "streams/records/datawave.h"
#include "system/mediaformat.h"
#include "system/mediaformat_pixel.h"
#include "system/qovresult.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// How long Close lets the workers take to leave their loops before it
// notes the delay (it waits for them all the same).
constexpr int kClosePolls = 75;

constexpr int kPriorityNormal = 2;

}  // namespace

EnginePlayback::EnginePlayback() {
    SetName("EnginePlayback");
    for (auto& running : m_running) running.store(false);
    // The library these nodes may load is absent on this platform; they
    // work without it.
    m_converter.Open();
    m_previewConverter.Open();
    m_scaler.Open();
    m_audioConverter.Open();
    m_blackGenerator.Open();
    m_audioGenerator.Open();
}

EnginePlayback::~EnginePlayback() {
    EnginePlayback::Close();
    CancelDelayedStart();
    for (int w = 0; w < kWorkers; ++w) JoinWorker(Worker(w));
    m_audioGenerator.Close();
    m_blackGenerator.Close();
    m_audioConverter.Close();
    m_scaler.Close();
    m_previewConverter.Close();
    m_converter.Close();
}

StreamsDevice* EnginePlayback::Device() { return dynamic_cast<StreamsDevice*>(GetConnection(Connection::Device)); }

int EnginePlayback::DeviceCommand(int command) {
    StreamsDevice* device = Device();
    if (!device) return STREAMS_REFUSED;
    StreamsDataControl control(StreamsDataControl::Command, command);
    return device->Write(&control);
}

bool EnginePlayback::StartWorker(Worker worker, QOVThreadFunction body) {
    QOVThread& thread = m_threads[worker];
    m_running[worker].store(true);
    thread.Attach(body, this);
    thread.SetPriority(kPriorityNormal);
    if (thread.Start() != QOV_SUCCESS) {
        m_running[worker].store(false);
        return false;
    }
    return true;
}

void EnginePlayback::JoinWorker(Worker worker) { m_threads[worker].Stop(-1); }

int EnginePlayback::Open() {
    if (m_open.load()) return STREAMS_ALREADY;
    // A play asked for before Open must not resume the card later.
    CancelDelayedStart();
    const int opened = StreamsLib::Open();
    if (opened != STREAMS_OK) return opened;
    StreamsDevice* device = Device();
    if (!device) return STREAMS_REFUSED;
    StreamsLib* clip = GetConnection(Connection::Clip);
    if (!clip) return STREAMS_NOT_SUPPORTED;

    // Workers of an earlier opening are gone: Close joined them.
    m_readQueue.Flush();
    m_outputQueue.Flush();
    m_screenQueue.Flush();
    m_scratchQueue.Flush();

    StreamsDataMedia media;
    clip->Query(&media);
    {
        QOVAutoLock lock(&m_stateLock);
        m_sourceTimeBase = media.GetTypeTimeBase(StreamsDataMedia::FrameRate);
        m_outputTimeBase = m_sourceTimeBase;
        m_clipTimecode = media.GetType64(StreamsDataMedia::Timecode);
        m_clipDropFrame = media.GetType64(StreamsDataMedia::DropFrame) != 0 ? 1 : 0;
        // The media range the settings gave, else the clip's frames.
        const int64_t first = m_settings.GetType64(StreamsDataFramework::MediaFirst);
        const int64_t last = m_settings.GetType64(StreamsDataFramework::MediaLast);
        m_first = first >= 0 ? first : 0;
        m_last = last >= m_first ? last : m_first + std::max<int64_t>(media.GetType64(StreamsDataMedia::Frames) - 1, 0);
        m_in = m_settings.GetType64(StreamsDataFramework::In);
        m_out = m_settings.GetType64(StreamsDataFramework::Out);
        PlaybackClampRange(m_first, m_last, &m_in, &m_out);
        m_position.position = double(m_first);
        m_playFromPosition = false;
        m_endReached = false;
        m_endSequence = -1;
        m_currentFrame.store(-1);
        m_currentOnAir = false;
    }

    SetUpDevice(media);
    StreamsDataDeviceFeatures features;
    device->Query(&features);
    m_cardAudio = features.GetTypeAudioBase(StreamsDataDeviceFeatures::Audio);
    PrepareFrames(media);

    // The generators at the card's raster and rate.
    StreamsDataMedia geometry;
    geometry.SetType64(StreamsDataMedia::Width, m_cardWidth);
    geometry.SetType64(StreamsDataMedia::Height, m_cardHeight);
    geometry.SetType64(StreamsDataMedia::Flag16, 1);
    m_blackGenerator.Set(&geometry);
    StreamsDataPattern black;
    black.SetType64(StreamsDataPattern::PatternId, 16);
    black.SetTypeColor(StreamsDataPattern::FirstColor, StreamsColor(0, 0, 0, 0));
    m_blackGenerator.Set(&black);
    StreamsDataMedia sound;
    sound.SetTypeTimeBase(StreamsDataMedia::FrameRate, m_sourceTimeBase);
    sound.SetTypeAudioBase(StreamsDataMedia::Audio, m_cardAudio);
    m_audioGenerator.Set(&sound);
    StreamsDataWave silence;
    silence.SetType64(StreamsDataWave::Generator, StreamsAudioPattern::kSilence);
    m_audioGenerator.Set(&silence);
    StreamsDataScale scale;
    scale.SetType64(StreamsDataScale::KeepFieldOrder, 1);
    scale.SetType64(StreamsDataScale::KeepBottomUp, 1);
    scale.SetType64(StreamsDataScale::OneField, 1);
    m_scaler.Set(&scale);

    // The pack's list does not change while it is open: read once.
    m_decoders.clear();
    if (StreamsLib* pack = GetConnection(Connection::Pack)) {
        StreamsDataCodecFeatures codecs;
        if (pack->Query(&codecs) == STREAMS_OK) {
            const int count = codecs.GetEntryCount();
            for (int n = 0; n < count; ++n) {
                const codecEntry& e = codecs.GetEntry(n);
                if (e.direction == kCodecDecode) m_decoders.emplace_back(e.source, e.target);
            }
        }
    }

    m_playing.store(false);
    m_screenLag.store(0);
    // The audio converter changes no sample rate: sound at another rate
    // than the card's goes out as silence, which the viewer must be able
    // to say.
    const QOVAudioBase clipAudio = media.GetTypeAudioBase(StreamsDataMedia::Audio);
    int soundError = kSoundPlayable;
    if (clipAudio.GetChannels() > 0 && clipAudio.GetSampleRate() != m_cardAudio.GetSampleRate()) {
        soundError = kSoundRateNotTheCards;
        Log("EnginePlayback: the clip's sound at %u Hz cannot play on the card at %u Hz; it goes out silent\n",
            unsigned(clipAudio.GetSampleRate()), unsigned(m_cardAudio.GetSampleRate()));
    }
    {
        QOVAutoLock lock(&m_stateLock);
        m_status.SetType64(StreamsDataFrameworkStatus::ReadErrors, 0);
        m_status.SetType64(StreamsDataFrameworkStatus::SoundError, soundError);
    }
    m_generation.fetch_add(1);
    m_runState.store(kPaused);
    const struct {
        Worker worker;
        QOVThreadFunction body;
    } workers[] = {{kReadThread, ReadBody},
                   {kDmaThread, DmaBody},
                   {kTimeModThread, TimeModBody},
                   {kGuiThread, GuiBody},
                   {kScreenThread, ScreenBody}};
    for (const auto& w : workers) {
        if (!StartWorker(w.worker, w.body)) {
            m_open.store(true);
            Close();
            return STREAMS_NO_ROOM;
        }
    }
    const int started = DeviceCommand(kCommandPlay);
    m_open.store(true);
    return started;
}

void EnginePlayback::SetUpDevice(StreamsDataMedia& media) {
    StreamsDevice* device = Device();
    const int width = int(media.GetType64(StreamsDataMedia::Width));
    const int height = int(media.GetType64(StreamsDataMedia::Height));
    const bool interlaced = media.GetType64(StreamsDataMedia::FieldOrder) != 0;
    const int displayWidth = QOVPixelFormat::GetFullRasterWidth(width, height);
    const QOVTimeBase rate = media.GetTypeTimeBase(StreamsDataMedia::FrameRate);
    const int videoBefore = device->GetVideoFormat();
    const int pixelBefore = device->GetPixelFormat();

    const QOVVideoFormat format(displayWidth, height, int32_t(rate.GetFrameTimeScale()),
                                int32_t(rate.GetFrameDuration()), interlaced ? 1 : 0,
                                device->IsRegister10367Clear() ? 1 : 0);
    if (format.GetNumber() != 0) {
        device->SetVideoFormat(format.GetNumber());
    } else if (const int input = device->GetInputVideoFormat()) {
        device->SetVideoFormat(input);
    }
    if (displayWidth > width) {
        device->SetPixelFormat(QOVPixelFormat::GetSqueezeFactor(width, height));
    } else {
        const int wanted =
            PlaybackPixelFormatForClip(uint32_t(media.GetType64(StreamsDataMedia::VideoFormat)), pixelBefore);
        if (wanted != 0 && wanted != pixelBefore) device->SetPixelFormat(wanted);
    }
    m_videoFormat = device->GetVideoFormat();
    m_pixelFormat = device->GetPixelFormat();
    if (m_videoFormat != videoBefore || m_pixelFormat != pixelBefore) {
        // The ring keeps the frame geometry it was set up with: set the
        // channel up again with the formats the card runs now.
        StreamsDataDevice settings;
        if (device->Query(&settings) == STREAMS_OK && device->Set(&settings) == STREAMS_OK) {
            DeviceCommand(kCommandStartDevice);
        }
    }
    m_cardFourcc = FourccFromPixelFormat(m_pixelFormat);
    const QOVVideoFormat running(m_videoFormat);
    m_cardWidth = running.GetWidth();
    m_cardHeight = running.GetHeight();
}

void EnginePlayback::PrepareFrames(StreamsDataMedia& media) {
    // Every picture and sound block of the pipeline at its full size, and
    // touched: play must not wait for the system to hand out fresh pages.
    const StreamsFourcc card(m_cardFourcc);
    int64_t pictureBytes = int64_t(card.GetRowBytes(m_cardWidth)) * m_cardHeight;
    const StreamsFourcc clip(uint32_t(media.GetType64(StreamsDataMedia::VideoFormat)));
    const int64_t clipRowBytes = clip.IsVideo() ? clip.GetRowBytes(media.GetTypeInt(StreamsDataMedia::Width)) : 0;
    const int64_t clipRows = std::max<int64_t>(media.GetType64(StreamsDataMedia::RowBytes), clipRowBytes);
    pictureBytes = std::max(pictureBytes, clipRows * media.GetType64(StreamsDataMedia::Height));
    const double fps = m_sourceTimeBase.GetFramesPerSecondDouble();
    const int64_t samples = fps > 0 ? int64_t(m_cardAudio.GetSampleRate() / fps) + 2 : 0;
    const int64_t soundBytes = samples * m_cardAudio.GetChannels() * 4;
    EngineFrameQueue* queues[] = {&m_readQueue, &m_outputQueue, &m_scratchQueue};
    for (EngineFrameQueue* queue : queues) {
        for (int i = 0; i < queue->Count(); ++i) {
            StreamsDataFrame* frame = queue->Frame(i);
            auto* image = static_cast<StreamsDataVideoImage*>(frame->FindData("StreamsDataVideoImage", 0));
            auto* blip = static_cast<StreamsDataBlip*>(frame->FindData("StreamsDataBlip", 0));
            if (image && pictureBytes > 0 &&
                image->SetType64(StreamsDataVideoImage::Size, pictureBytes) == STREAMS_OK) {
                std::memset(image->GetPicture(), 0, size_t(pictureBytes));
            }
            if (blip && soundBytes > 0 && blip->SetType64(StreamsDataBlip::Size, soundBytes) == STREAMS_OK) {
                std::memset(blip->GetSamples(), 0, size_t(soundBytes));
            }
        }
    }
}

int EnginePlayback::Close() {
    if (!m_open.load()) return STREAMS_OK;
    m_open.store(false);
    m_playing.store(false);
    m_runState.store(kClosing);
    m_delayCancelled.store(true);
    m_delayWake.Signal();
    m_readEvent.Signal();
    m_timeModEvent.Signal();
    m_dmaEvent.Signal();
    m_guiEvent.Signal();
    m_screenWake.Signal();
    bool any = true;
    for (int poll = 0; any && poll < kClosePolls; ++poll) {
        any = false;
        for (const auto& running : m_running) any = any || running.load();
        if (any) QOVTime::SleepMilliseconds(1);
    }
    if (any) Log("EnginePlayback: workers still busy after %d ms; waiting for them\n", kClosePolls);
    // A worker still inside a clip read or a card wait must not outlive
    // what it uses: wait for every one.
    for (int w = 0; w < kWorkers; ++w) JoinWorker(Worker(w));
    if (Device()) DeviceCommand(kCommandStop);
    return StreamsLib::Close();
}

int EnginePlayback::SetConnection(StreamsLib* node, uint32_t index) {
    if (index != Connection::Clip) return StreamsLib::SetConnection(node, index);
    QOVAutoLock lock(&m_clipReadLock);
    return StreamsLib::SetConnection(node, index);
}

int EnginePlayback::ClearConnection(uint32_t index) {
    if (index != Connection::Clip) return StreamsLib::ClearConnection(index);
    QOVAutoLock lock(&m_clipReadLock);
    return StreamsLib::ClearConnection(index);
}

int EnginePlayback::Query(StreamsData* record) {
    if (IsRecord(record, "StreamsDataFrameworkStatus")) {
        int64_t shown = m_currentFrame.load();
        {
            QOVAutoLock lock(&m_requestLock);
            if (m_pendingKind == kRequestShow) {
                shown = m_pendingValue;
            } else if (m_pendingKind == kRequestNone && m_activeKind == kRequestShow) {
                shown = m_activeFrame;
            }
        }
        QOVAutoLock lock(&m_stateLock);
        m_status.SetType64(StreamsDataFrameworkStatus::CurrentFrame, shown);
        m_status.SetType64(StreamsDataFrameworkStatus::State,
                           m_playing.load() ? kEngineStateRunning : kEngineStateIdle);
        return m_status.Query(record);
    }
    if (IsRecord(record, "StreamsDataFramework")) {
        QOVAutoLock lock(&m_stateLock);
        return m_settings.Query(record);
    }
    return StreamsLib::Query(record);
}

int EnginePlayback::Set(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataFramework")) return StreamsLib::Set(record);
    QOVAutoLock lock(&m_stateLock);
    const int result = m_settings.Set(record);
    m_loop = m_settings.GetType64(StreamsDataFramework::Loop) != 0;
    m_video = m_settings.GetType64(StreamsDataFramework::PlayVideo) != 0;
    m_audio = m_settings.GetType64(StreamsDataFramework::PlayAudio) != 0;
    // A media range the record leaves open keeps the clip's.
    const int64_t first = m_settings.GetType64(StreamsDataFramework::MediaFirst);
    const int64_t last = m_settings.GetType64(StreamsDataFramework::MediaLast);
    if (first >= 0) m_first = first;
    if (last >= 0) m_last = std::max(last, m_first);
    m_in = m_settings.GetType64(StreamsDataFramework::In);
    m_out = m_settings.GetType64(StreamsDataFramework::Out);
    PlaybackClampRange(m_first, m_last, &m_in, &m_out);
    return result;
}

int EnginePlayback::Read(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataVideoImage")) return StreamsLib::Read(record);
    int64_t position;
    {
        QOVAutoLock lock(&m_stateLock);
        position = int64_t(m_position.position);
    }
    record->SetType64(StreamsDataVideoImage::Frame, position);
    const int64_t rowBytes = record->GetType64(StreamsDataVideoImage::Width) * 4;
    record->SetType64(StreamsDataVideoImage::RowBytes, rowBytes);
    record->SetType64(StreamsDataVideoImage::Size, rowBytes * record->GetType64(StreamsDataVideoImage::Height));
    return STREAMS_OK;
}

int EnginePlayback::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataControl")) return StreamsLib::Write(record);
    if (!Device()) return STREAMS_REFUSED;
    QOVAutoLock lock(&m_commandLock);
    switch (record->GetTypeInt(StreamsDataControl::Command)) {
    case kCommandGoTo: return Seek(record->GetType64(StreamsDataControl::Argument));
    case kCommandGoToRelative: {
        int64_t shown = m_currentFrame.load();
        {
            QOVAutoLock requestLock(&m_requestLock);
            if (m_pendingKind == kRequestShow) {
                shown = m_pendingValue;
            } else if (m_activeKind == kRequestShow && m_pendingKind == kRequestNone) {
                shown = m_activeFrame;
            }
        }
        return Seek(shown + record->GetType64(StreamsDataControl::Argument));
    }
    case kCommandPlay:
        StartPlay(record->GetType64(StreamsDataControl::Speed), record->GetType64(StreamsDataControl::Time), false);
        m_readEvent.Signal();
        return STREAMS_OK;
    case kCommandPlayFrom:
        StartPlay(record->GetType64(StreamsDataControl::Speed), record->GetType64(StreamsDataControl::Time), true);
        m_readEvent.Signal();
        return STREAMS_OK;
    case kCommandSetSpeed: {
        QOVAutoLock stateLock(&m_stateLock);
        m_speed = PlaybackSpeedFactor(record->GetType64(StreamsDataControl::Speed));
        return STREAMS_OK;
    }
    case kCommandPause:
    case kCommandStop:
        SetRequest(kRequestShowCurrent, 0);
        StopPlay();
        return STREAMS_OK;
    default:
        return STREAMS_NOT_SUPPORTED;
    }
}

void EnginePlayback::SetRequest(int32_t kind, int64_t value) {
    QOVAutoLock lock(&m_requestLock);
    m_pendingKind = kind;
    m_pendingValue = value;
}

int EnginePlayback::Seek(int64_t target) {
    if (m_playing.load()) {
        SetRequest(kRequestShowCurrent, 0);
        StopPlay();
    }
    {
        QOVAutoLock lock(&m_stateLock);
        target = std::min(std::max(target, m_first), m_last);
    }
    SetRequest(kRequestShow, target);
    m_runState.store(kRunning);
    m_readEvent.Signal();
    m_screenWake.Signal();
    return STREAMS_OK;
}

void EnginePlayback::StartPlay(int64_t speedPercent, int64_t startTime, bool range) {
    CancelDelayedStart();
    m_playing.store(true);
    // A pipeline that ran leaves its pause with the card paused; only one
    // that was paused already may have left the card running. A second
    // pause would cost the play a frame: the card takes it at an interrupt.
    if (!PausePipeline()) DeviceCommand(kCommandPause);
    {
        QOVAutoLock lock(&m_stateLock);
        m_speed = PlaybackSpeedFactor(speedPercent);
        m_startTime = startTime;
        m_range = range;
        m_delayedStart.store(true);
        m_ringFull.store(false);
        m_lastRingFill.store(QOVTime::GetCounterMicroseconds());
        // Play starts where the card is; from outside its range it starts
        // at the range's near end, which is then read first.
        const int64_t start = range ? m_in : m_first;
        const int64_t end = range ? m_out : m_last;
        const int64_t current = m_currentFrame.load();
        int64_t from = current;
        if (range) {
            if (m_speed >= 0 && (current < start || current >= end)) from = start;
            if (m_speed < 0 && (current > end || current <= start)) from = end;
        } else if (current < start || current > end) {
            from = std::min(std::max(current, start), end);
        }
        // A frame that is not on the card yet is read first. So is the first
        // frame of a timed play: it cuts to that frame at a chosen edge (an
        // edit's tape in), where a still of the same frame shown before it
        // (the output clip cued to its in point) is not yet part of the play.
        m_playFromPosition = from != current || !m_currentOnAir || startTime != 0;
        m_currentFrame.store(from);
        m_currentOnAir = m_currentOnAir && from == current;
        // Frames read before this play must not move the current frame.
        m_requestSequence = m_readCounter.load();
        m_endReached = false;
        m_endSequence = -1;
    }
    // Set only now: the read loop takes requests while running, and frames
    // it made before the pause above are stale.
    SetRequest(kRequestPlay, 0);
    m_runState.store(kRunning);
    m_screenWake.Signal();
    // The card resumes at the start time, or without one once the play's
    // first frames are on it, so that it never waits for the pipeline.
    m_delayCancelled.store(false);
    m_delayWake.Clear();
    if (!StartWorker(kDelayThread, DelayBody)) {
        m_delayedStart.store(false);
        DeviceCommand(kCommandResumeTransfer);
    }
}

void EnginePlayback::StopPlay() {
    m_playing.store(false);
    m_delayCancelled.store(true);
    m_delayWake.Signal();
    if (m_runState.load() != kRunning) return;
    PausePipeline();
    {
        QOVAutoLock lock(&m_stateLock);
        m_speed = 0;
    }
    m_delayedStart.store(false);
    DeviceCommand(kCommandResumeTransfer);
    // The card keeps showing what was on air when it paused: that is the
    // current frame now, whatever the screen loop saw last.
    uint32_t stamp = 0;
    int64_t frame = 0;
    if (QueryStamp(&stamp) && FrameOnAir(stamp, &frame, nullptr)) {
        QOVAutoLock lock(&m_stateLock);
        m_currentFrame.store(frame);
        m_currentOnAir = true;
    }
}

bool EnginePlayback::PausePipeline() {
    if (m_runState.load() != kRunning) return false;
    m_runState.store(kPaused);
    m_generation.fetch_add(1);
    m_readQueue.Flush();
    m_outputQueue.Flush();
    m_screenQueue.Flush();
    DeviceCommand(kCommandStopDevice);
    while (m_dmaBusy.load()) QOVTime::SleepMilliseconds(1);
    DeviceCommand(kCommandPause);
    DeviceCommand(kCommandStopRing);
    return true;
}

void EnginePlayback::CancelDelayedStart() {
    m_delayCancelled.store(true);
    m_delayWake.Signal();
    JoinWorker(kDelayThread);
}

int64_t EnginePlayback::NextPosition() {
    QOVAutoLock lock(&m_stateLock);
    m_position.start = m_range ? m_in : m_first;
    m_position.end = m_range ? m_out : m_last;
    m_position.loop = m_loop;
    if (m_playFromPosition) {
        m_playFromPosition = false;
        return int64_t(std::floor(m_position.position + 0.5));
    }
    const double rates = m_outputTimeBase.GetFramesPerSecondDouble() > 0
                             ? m_sourceTimeBase.GetFramesPerSecondDouble() / m_outputTimeBase.GetFramesPerSecondDouble()
                             : 1.0;
    m_position.step = rates * m_speed;
    return PlaybackNextPosition(&m_position);
}

void EnginePlayback::RecordOnAir(int64_t sequence, int64_t frame) {
    QOVAutoLock lock(&m_onAirLock);
    OnAirEntry& e = m_onAir[m_onAirNext];
    e.stamp = uint32_t(uint64_t(sequence));
    e.sequence = sequence;
    e.frame = frame;
    e.valid = true;
    m_onAirNext = (m_onAirNext + 1) % kOnAirEntries;
}

bool EnginePlayback::FrameOnAir(uint32_t stamp, int64_t* frame, int64_t* sequence) const {
    QOVAutoLock lock(&m_onAirLock);
    // The newest entry with that stamp: stamps repeat only after 2^32
    // frames.
    for (int k = 1; k <= kOnAirEntries; ++k) {
        const OnAirEntry& e = m_onAir[(m_onAirNext - k + kOnAirEntries) % kOnAirEntries];
        if (!e.valid || e.stamp != stamp) continue;
        if (frame) *frame = e.frame;
        if (sequence) *sequence = e.sequence;
        return true;
    }
    return false;
}

bool EnginePlayback::QueryStamp(uint32_t* stamp) {
    StreamsDevice* device = Device();
    if (!device) return false;
    StreamsDataStamp record;
    if (device->Query(&record) != STREAMS_OK) return false;
    *stamp = uint32_t(record.GetType64(StreamsDataStamp::Sequence));
    return true;
}

void EnginePlayback::FollowCard(uint32_t stamp) {
    int64_t frame = 0;
    int64_t sequence = 0;
    const bool known = FrameOnAir(stamp, &frame, &sequence);
    bool ended = false;
    bool playedAny = false;
    {
        QOVAutoLock lock(&m_stateLock);
        // A frame from before the active request (a seek's target not yet
        // on air) does not move the current frame back.
        if (known && sequence >= m_requestSequence) {
            m_currentFrame.store(frame);
            m_currentOnAir = true;
        }
        ended = m_playing.load() && !m_loop && m_endReached &&
                (m_endSequence < 0 || (known && sequence >= m_endSequence));
        playedAny = m_endSequence >= 0;
    }
    if (!ended) return;
    // Until the card first runs, it reports the stamp of its first slot as
    // on air, whatever waits there: a play whose last frame is its first
    // would end before that frame went out. The last frame is on air only
    // once nothing waits in the ring.
    if (playedAny && FramesWaitingOnCard() != 0) return;
    QOVAutoLock commandLock(&m_commandLock);
    // A command may have started another play meanwhile.
    {
        QOVAutoLock lock(&m_stateLock);
        if (!m_playing.load() || !m_endReached) return;
    }
    SetRequest(kRequestShowCurrent, 0);
    StopPlay();
}

int64_t EnginePlayback::FramesWaitingOnCard() {
    StreamsDevice* device = Device();
    StreamsDataDevice ring;
    if (!device || device->Query(&ring) != STREAMS_OK) return -1;
    return ring.GetType64(StreamsDataDevice::FramesWaiting);
}

bool EnginePlayback::IsCurrentGeneration(StreamsDataFrame* frame) const {
    return frame->GetPoolState() == m_generation.load();
}

void EnginePlayback::CopyFrameValues(StreamsDataFrame* from, StreamsDataFrame* to) {
    to->SetSequence(from->GetSequence());
    to->SetFrameTime(from->GetFrameTime());
    to->SetMark(from->GetMark());
    to->SetPoolState(from->GetPoolState());
    to->SetDeviceFrame(from->GetDeviceFrame());
}
