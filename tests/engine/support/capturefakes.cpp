/*
 * Turns one running number into whole frames and reads that number back at the far end, so a test
 * can tell which frame arrived and whether picture, sound and captions still belong together. The
 * device stamps the number into the parts of the frame it fills; the clip side copies those stamps
 * into a plain list, and two helper functions convert between number and stamp. Steering and
 * streaming calls may come from different threads, so the device and the clip each guard their
 * plans with a mutex, while counters and simple settings are atomics. Sleeps happen outside the
 * mutex, so a slow node can still be steered.
 */
#include "tests/engine/support/capturefakes.h"

#include "streams/records/dataancillary.h"
#include "streams/records/datablip.h"
#include "streams/records/datacodecfeatures.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datadevice.h"
#include "streams/records/datadevicefeatures.h"
#include "streams/records/dataframe.h"
#include "streams/records/datavideoimage.h"
#include "streams/records/datawindow.h"
#include "streams/values/fourcc.h"
#include "system/mediaformat.h"
#include "system/mediaformat_audio.h"
#include "system/qovtime.h"

#include <chrono>
#include <cstring>
#include <thread>

FakeCaptureDevice::FakeCaptureDevice(const Config& config) : m_config(config) {
    SetName("FakeCaptureDevice");
    // Write stops keeping commands once this capacity is used up, so the list never reallocates;
    // CommandCount and Commands then know only the earlier ones.
    m_commands.reserve(1024);
}

int FakeCaptureDevice::Query(StreamsData* record) {
    if (IsRecord(record, "StreamsDataDevice")) {
        record->SetType64(StreamsDataDevice::PixelFormat, m_config.pixelFormat);
        record->SetType64(StreamsDataDevice::VideoFormat, m_config.videoFormat);
        record->SetType64(StreamsDataDevice::DroppedFrames, m_drops.load());
        return STREAMS_OK;
    }
    if (IsRecord(record, "StreamsDataDeviceFeatures")) {
        // Has to stay equal to the format Read puts on its sound, which is built there from the
        // same numbers.
        return record->SetTypeAudioBase(StreamsDataDeviceFeatures::Audio,
                                        QOVAudioBase(48000, 4, m_config.channels, 0, 0, 1));
    }
    return STREAMS_NOT_SUPPORTED;
}

bool FakeCaptureDevice::TakeFrame() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Read has looked at the count already, but it let go of the mutex in between. If FailReads
    // comes in just then, this read answers an empty ring and takes no frame.
    if (m_failCount > 0) return false;
    if (m_unlimited) return true;
    // Frames from AddFrames are used up before paced ones, and neither they nor unlimited reads
    // count against the pace.
    if (m_available > 0) {
        --m_available;
        return true;
    }
    if (m_paceMs > 0) {
        const double elapsed = double(QOVTime::GetCounterMicroseconds() - m_paceStart) / 1000.0;
        // Compares the frames due so far with those already handed out, so a late reader catches
        // up instead of losing frames. With 10 ms between frames and 35 ms gone, 3 are due: reads
        // succeed until m_pacedTaken is 3. The first frame comes only after one full interval.
        if (int64_t(elapsed / m_paceMs) > m_pacedTaken) {
            ++m_pacedTaken;
            return true;
        }
    }
    return false;
}

int FakeCaptureDevice::Read(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataFrame")) return STREAMS_NOT_SUPPORTED;
    {
        // Locked in a block of its own, because TakeFrame takes the same mutex again and a
        // std::mutex can't be locked twice by one thread.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failCount > 0) {
            --m_failCount;
            return m_failCode;
        }
    }
    if (!TakeFrame()) return STREAMS_RING_EMPTY;
    // The number moves on only at the end of a successful read, so failed and empty reads leave no
    // hole in the numbering.
    const int64_t n = m_read;
    auto* frame = static_cast<StreamsDataFrame*>(record);
    const QOVVideoFormat format(m_config.videoFormat);
    const QOVTimeBase rate = format.GetTimeBase();
    if (auto* image = dynamic_cast<StreamsDataVideoImage*>(frame->FindData("StreamsDataVideoImage", 0))) {
        const StreamsFourcc fourcc(m_config.fourcc);
        const int rowBytes = fourcc.GetRowBytes(m_config.width);
        image->SetType64(StreamsDataVideoImage::Width, m_config.width);
        image->SetType64(StreamsDataVideoImage::Height, m_config.height);
        image->SetType64(StreamsDataVideoImage::PixelFormat, m_config.fourcc);
        image->SetType64(StreamsDataVideoImage::RowBytes, rowBytes);
        image->SetType64(StreamsDataVideoImage::BottomUp, 0);
        image->SetTypeTimeBase(StreamsDataVideoImage::FrameRate, rate);
        image->SetType64(StreamsDataVideoImage::Size, int64_t(rowBytes) * m_config.height);
        image->SetType64(StreamsDataVideoImage::FieldOrder, m_config.fieldOrder);
        image->SetType64(StreamsDataVideoImage::Timecode, m_config.firstTimecode + n);
        image->SetType64(StreamsDataVideoImage::CaptureTime, kFirstTime + n * m_config.periodUs);
        image->SetType64(StreamsDataVideoImage::DropFrame, 0);
        if (uint8_t* picture = image->GetPicture()) {
            // Keeps the copy inside a picture of fewer than 8 bytes, which then carries only part
            // of the number.
            const int64_t bytes = std::min<int64_t>(8, image->GetPictureSize());
            std::memcpy(picture, &n, size_t(bytes));
        }
    }
    if (auto* audio = dynamic_cast<StreamsDataBlip*>(frame->FindData("StreamsDataBlip", 0))) {
        const QOVAudioBase format48k(48000, 4, m_config.channels, 0, 0, 1);
        // The count depends on n because most broadcast rates don't divide 48000 evenly. At 59.94
        // frames a second a frame lasts 800.8 samples, so the blocks must mix 800 and 801 to come
        // to 4004 over five frames.
        const uint64_t samples = format48k.GetSamplesForFrame(uint64_t(n), rate);
        audio->SetTypeAudioBase(StreamsDataBlip::Audio, format48k);
        audio->SetTypeTimeBase(StreamsDataBlip::TimeBase, rate);
        audio->SetType64(StreamsDataBlip::Position, n);
        audio->SetType64(StreamsDataBlip::Size, int64_t(samples) * m_config.channels * 4);
        if (auto* words = reinterpret_cast<int32_t*>(audio->GetSamples())) {
            for (uint64_t i = 0; i < samples * uint64_t(m_config.channels); ++i) words[i] = int32_t(n);
        }
    }
    if (auto* ancillary = frame->FindData("StreamsDataAncillary", 0)) {
        ancillary->SetType64(StreamsDataAncillary::Captions, FakeCaptions(n));
    }
    // Raised last, so FramesRead counts a frame only after all its parts are filled in.
    ++m_read;
    return STREAMS_OK;
}

int FakeCaptureDevice::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataControl")) return STREAMS_NOT_SUPPORTED;
    const int command = record->GetTypeInt(StreamsDataControl::Command);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_commands.size() < m_commands.capacity()) m_commands.push_back(command);
    }
    // The mutex is free again here, so frames can be added and commands counted while this call
    // sleeps.
    if (command == kCommandWaitInputVertical) {
        const int ms = m_verticalWaitMs;
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return STREAMS_OK;
    }
    // The command is on the list by now, so a refused start is counted like an accepted one.
    if (command == kCommandPlay) return m_config.startAnswer;
    return STREAMS_OK;
}

void FakeCaptureDevice::AddFrames(int64_t n) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_available += n;
}

void FakeCaptureDevice::SetUnlimited(bool unlimited) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unlimited = unlimited;
}

void FakeCaptureDevice::SetPace(double intervalMs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_paceMs = intervalMs;
    // Clock and count restart together. With the old count left in place, a new pace would deliver
    // nothing until the frames due had overtaken it.
    m_paceStart = QOVTime::GetCounterMicroseconds();
    m_pacedTaken = 0;
}

void FakeCaptureDevice::AddDrops(int64_t n) { m_drops += n; }

void FakeCaptureDevice::FailReads(int code, int count) {
    // A new call replaces what is left of an earlier one, and a count of 0 ends the failures.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failCode = code;
    m_failCount = count;
}

int FakeCaptureDevice::CommandCount(int command) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (int c : m_commands) n += c == command ? 1 : 0;
    return n;
}

std::vector<int> FakeCaptureDevice::Commands() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

RecordingClip::RecordingClip(StreamsLib* inner) : m_inner(inner) {
    SetName("RecordingClip");
    // Frames beyond this capacity still pass through and count as attempts; they are just not
    // listed, so that the list never grows while frames flow.
    m_frames.reserve(4096);
}

int RecordingClip::Query(StreamsData* record) {
    if (m_inner) return m_inner->Query(record);
    if (IsRecord(record, "StreamsDataMedia")) return STREAMS_OK;
    return STREAMS_NOT_SUPPORTED;
}

int RecordingClip::Write(StreamsData* record) {
    // Only frames count as attempts; other records go by the gate, the delays and the planned
    // failure.
    if (!IsRecord(record, "StreamsDataFrame")) return m_inner ? m_inner->Write(record) : STREAMS_NOT_SUPPORTED;
    // Counted before the gate, so a write held there is already included in Attempts().
    const int64_t attempt = ++m_attempts;
    int delay = m_delayMs;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_gateOpen) {
            m_blocked = true;
            // Wakes WaitForBlockedWrite. Both sides wait on this one condition variable with
            // different predicates, hence notify_all and not notify_one.
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_gateOpen; });
            m_blocked = false;
        }
        // Checked behind the gate but ahead of the delay: a planned failure can be held, yet it
        // never sleeps, never reaches the inner node and leaves no entry in the list.
        if (m_failAt == attempt) return m_failCode;
        // Adds to the general delay: with 5 ms for each write and 200 ms planned here, this
        // attempt sleeps 205 ms.
        if (m_delayAt == attempt) delay += m_delayAtMs;
    }
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));

    auto* frame = static_cast<StreamsDataFrame*>(record);
    const int rc = m_inner ? m_inner->Write(frame) : STREAMS_OK;
    // The list holds only frames that were accepted, so with failures it is shorter than the
    // number of attempts.
    if (rc != STREAMS_OK || !m_recording) return rc;
    Frame f;
    f.sequence = frame->GetSequence();
    if (auto* image = dynamic_cast<StreamsDataVideoImage*>(frame->FindData("StreamsDataVideoImage", 0))) {
        f.index = image->GetType64(StreamsDataVideoImage::Frame);
        f.timecode = image->GetType64(StreamsDataVideoImage::Timecode);
        f.captureTime = image->GetType64(StreamsDataVideoImage::CaptureTime);
        f.fourcc = uint32_t(image->GetType64(StreamsDataVideoImage::PixelFormat));
        f.width = image->GetTypeInt(StreamsDataVideoImage::Width);
        f.height = image->GetTypeInt(StreamsDataVideoImage::Height);
        f.fieldOrder = image->GetType64(StreamsDataVideoImage::FieldOrder);
        // Reads back the number the fake device put there; a missing or smaller picture leaves the
        // code at 0.
        if (image->GetPicture() && image->GetPictureSize() >= 8) std::memcpy(&f.code, image->GetPicture(), 8);
    }
    if (auto* audio = frame->FindData("StreamsDataBlip", 0)) f.audioBytes = audio->GetType64(StreamsDataBlip::Size);
    if (auto* ancillary = frame->FindData("StreamsDataAncillary", 0)) {
        f.captions = ancillary->GetType64(StreamsDataAncillary::Captions);
        f.captionFrame = ancillary->GetType64(StreamsDataAncillary::Frame);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_frames.size() < m_frames.capacity()) m_frames.push_back(f);
    return rc;
}

void RecordingClip::CloseGate() {
    // Holds only writes that have yet to reach the gate; one that is already past it runs on to
    // its end.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gateOpen = false;
}

void RecordingClip::OpenGate() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gateOpen = true;
    m_changed.notify_all();
}

bool RecordingClip::WaitForBlockedWrite(int ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns at once when a write is already waiting, since the predicate is tested before the
    // first sleep.
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_blocked; });
}

void RecordingClip::DelayAt(int64_t attempt, int ms) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delayAt = attempt;
    m_delayAtMs = ms;
}

void RecordingClip::FailAt(int64_t attempt, int code) {
    // Attempts start at 1, so the initial 0 matches none. One attempt can be planned at a time;
    // another call replaces it.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failAt = attempt;
    m_failCode = code;
}

std::vector<RecordingClip::Frame> RecordingClip::Frames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

FakePreviewScreen::FakePreviewScreen(int width, int height, uint32_t fourcc)
    : m_boxWidth(width), m_boxHeight(height), m_boxFourcc(fourcc) {
    SetName("FakePreviewScreen");
}

int FakePreviewScreen::Query(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataWindow")) return STREAMS_NOT_SUPPORTED;
    record->SetType64(StreamsDataWindow::Width, m_boxWidth);
    record->SetType64(StreamsDataWindow::Height, m_boxHeight);
    record->SetType64(StreamsDataWindow::Value6, m_boxFourcc);
    return STREAMS_OK;
}

int FakePreviewScreen::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataFrame")) return STREAMS_NOT_SUPPORTED;
    auto* frame = static_cast<StreamsDataFrame*>(record);
    if (auto* image = frame->FindData("StreamsDataVideoImage", 0)) {
        m_width = image->GetTypeInt(StreamsDataVideoImage::Width);
        m_height = image->GetTypeInt(StreamsDataVideoImage::Height);
        m_fourcc = uint32_t(image->GetType64(StreamsDataVideoImage::PixelFormat));
        m_captureTime = image->GetType64(StreamsDataVideoImage::CaptureTime);
    }
    // Raised after the fields are stored, so a test that sees the new count also sees values at
    // least as recent as this preview. A frame without a picture counts too and leaves the last
    // values standing.
    ++m_previews;
    return STREAMS_OK;
}

int64_t FakeFrameNumber(int64_t captureTime, int64_t periodUs) {
    // Undoes the device's stamp: with a period of 16683, capture time 1050049 gives 50049 / 16683
    // = 3. The period must be the device's own and not 0.
    return (captureTime - FakeCaptureDevice::kFirstTime) / periodUs;
}

uint32_t FakeCaptions(int64_t n) {
    // Frame 1 gives c = 0x21 and c ^ 1 = 0x20, so the result is 0x20202121: one field in the low
    // two bytes, the other in the high two. The flipped bit keeps the fields distinguishable.
    // Frame 95 repeats frame 0.
    const uint32_t c = 0x20 + uint32_t(n % 95);
    return c | c << 8 | (c ^ 1) << 16 | (c ^ 1) << 24;
}

FakeCodecPack::FakeCodecPack(std::vector<Entry> entries) : m_entries(std::move(entries)) { SetName("FakeCodecPack"); }

int FakeCodecPack::Query(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataCodecFeatures")) return STREAMS_NOT_SUPPORTED;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        const int n = int(i);
        record->SetType64N(StreamsDataCodecFeatures::Source, e.source, n);
        record->SetType64N(StreamsDataCodecFeatures::Target, e.target, n);
        record->SetType64N(StreamsDataCodecFeatures::CodedWidth, e.width, n);
        record->SetType64N(StreamsDataCodecFeatures::CodedHeight, e.height, n);
        record->SetType64N(StreamsDataCodecFeatures::DisplayWidth, e.displayWidth, n);
        record->SetType64N(StreamsDataCodecFeatures::DisplayHeight, e.displayHeight, n);
        record->SetType64N(StreamsDataCodecFeatures::Direction, kCodecEncode, n);
    }
    return STREAMS_OK;
}

int FakeCodecPack::Do(StreamsData* in, StreamsData* out) {
    if (!IsRecord(in, "StreamsDataVideoImage") || !IsRecord(out, "StreamsDataVideoImage")) return STREAMS_NOT_SUPPORTED;
    // Counted before the failure is looked at, so Encodes() includes refused calls; those leave
    // the output record untouched.
    ++m_encodes;
    if (m_fail != 0) return m_fail;
    out->SetType64(StreamsDataVideoImage::Width, in->GetType64(StreamsDataVideoImage::Width));
    out->SetType64(StreamsDataVideoImage::Height, in->GetType64(StreamsDataVideoImage::Height));
    out->SetType64(StreamsDataVideoImage::Size, 16);
    // The output's buffer must hold at least 16 bytes. Without a buffer only the sizes are set.
    if (uint8_t* bytes = reinterpret_cast<uint8_t*>(out->GetTypePointer(StreamsDataVideoImage::Picture)))
        std::memset(bytes, 0xC0, 16);
    return STREAMS_OK;
}
