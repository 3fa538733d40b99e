/*
 * Keeps what a playout channel showed, in memory and in files. Add numbers a frame under m_mutex,
 * stores its record and picture as configured, and queues it in m_pending when a directory is set;
 * the Writer thread takes that queue in order and writes with the lock released. Used picture
 * buffers go through Recycle to m_spare, where Buffer picks them up again. m_cv carries both
 * signals: work or a stop for the writer, and a drained queue for Sync. The file handles belong to
 * the running writer, so Sync touches them once it is idle and CloseFiles after the join.
 */
#include "driver/sim/simsink.h"

#include "system/byteorder.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

namespace {

// A 44-byte header of 32-bit PCM at 48 kHz; sizes beyond 4 GiB are capped.
void WavHeader(uint8_t h[44], uint32_t channels, uint64_t dataBytes) {
    // The RIFF size is 36 plus the data size, so the data size stops at 4294967259, where the sum
    // just reaches 0xFFFFFFFF instead of wrapping.
    const uint64_t capped = dataBytes > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFull - 36 : dataBytes;
    std::memcpy(h, "RIFF", 4);
    StoreLe32(h + 4, uint32_t(36 + capped));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    StoreLe32(h + 16, 16);
    StoreLe16(h + 20, 1);  // PCM
    StoreLe16(h + 22, uint16_t(channels));
    StoreLe32(h + 24, 48000);
    // Two channels give 48000 x 2 x 4 = 384000 bytes a second and, below, blocks of 8 bytes.
    StoreLe32(h + 28, uint32_t(48000ull * channels * 4));
    StoreLe16(h + 32, uint16_t(channels * 4));
    StoreLe16(h + 34, 32);
    std::memcpy(h + 36, "data", 4);
    StoreLe32(h + 40, uint32_t(capped));
}

}  // namespace

SimSink::~SimSink() { StopWriter(); }

// The writer empties m_pending before it heeds m_stop, so the join lasts until the queued frames
// are handled. The lock must be free by then, because the writer needs it to finish.
void SimSink::StopWriter() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable()) m_thread.join();
    CloseFiles();
}

void SimSink::Configure(const SimSinkConfig& config) {
    StopWriter();
    std::lock_guard<std::mutex> lock(m_mutex);
    // From here the lock covers the whole reset. m_stop has to be false again before the new
    // thread runs, or it would leave at its first empty queue.
    m_config = config;
    m_index = 0;
    m_records.clear();
    m_frames.clear();
    m_pending.clear();
    m_spare.clear();
    m_stop = false;
    m_failed = false;
    // 0 channels means that no audio has come yet; Write takes the count from the first frame that
    // has some.
    m_wavChannels = 0;
    m_wavBytes = 0;
    if (!m_config.directory.empty()) m_thread = std::thread([this] { Writer(); });
}

bool SimSink::WantsBytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_config.keepFrames > 0 || !m_config.directory.empty();
}

std::vector<uint8_t> SimSink::Buffer() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_spare.empty()) return std::vector<uint8_t>();
    std::vector<uint8_t> buffer = std::move(m_spare.back());
    m_spare.pop_back();
    // The buffer has size 0 but its old capacity, so the caller has to size it.
    return buffer;
}

void SimSink::KeepSpares(size_t bytes) {
    constexpr size_t kReady = 2;
    for (size_t made = 0; made < kReady; ++made) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_config.keepFrames == 0 && m_config.directory.empty()) return;
            // Buffers of another picture size would be grown at the frame.
            m_spare.erase(std::remove_if(m_spare.begin(), m_spare.end(),
                                         [bytes](const std::vector<uint8_t>& b) { return b.capacity() < bytes; }),
                          m_spare.end());
            if (m_spare.size() >= kReady) return;
        }
        // Filling the vector with zeros is what touches its pages. It happens between the two
        // locked sections so that Add does not wait for it.
        std::vector<uint8_t> buffer(bytes);
        std::lock_guard<std::mutex> lock(m_mutex);
        Recycle(&buffer);
    }
}

void SimSink::Recycle(std::vector<uint8_t>* buffer) {
    constexpr size_t kSpares = 8;
    // With eight spares held, the buffer stays with the caller and is freed there.
    if (buffer->capacity() == 0 || m_spare.size() >= kSpares) return;
    buffer->clear();
    m_spare.push_back(std::move(*buffer));
}

void SimSink::Add(SimSinkFrame frame) {
    std::lock_guard<std::mutex> lock(m_mutex);
    frame.record.index = m_index++;
    if (m_config.keepRecords > 0) {
        m_records.push_back(frame.record);
        while (m_records.size() > m_config.keepRecords) m_records.pop_front();
    }
    if (m_config.keepFrames > 0) {
        // The picture is moved, not copied, where no writer takes it: the
        // timing thread adds frames before it raises the card's interrupt,
        // and a copy of a picture there would make the interrupt late.
        if (m_config.directory.empty()) {
            m_frames.push_back(std::move(frame));
        } else {
            // The writer's queue takes the original further down, so the kept frame has to be a
            // copy.
            m_frames.push_back(frame);
        }
        // With keepFrames 3, the fourth frame pushes out the first, whose picture buffer becomes a
        // spare.
        while (m_frames.size() > m_config.keepFrames) {
            Recycle(&m_frames.front().video);
            m_frames.pop_front();
        }
    }
    if (!m_config.directory.empty()) {
        m_pending.push_back(std::move(frame));
        // Sync waits on the same variable: waking a single thread could pick Sync and leave the
        // writer asleep.
        m_cv.notify_all();
    }
}

std::vector<SimSinkRecord> SimSink::Records() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::vector<SimSinkRecord>(m_records.begin(), m_records.end());
}

std::vector<SimSinkFrame> SimSink::Frames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::vector<SimSinkFrame>(m_frames.begin(), m_frames.end());
}

bool SimSink::Sync() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // A frame being written has already left m_pending, hence the test of m_writing. Without a
    // directory there is no thread, and the wait ends at once.
    m_cv.wait(lock, [this] { return (m_pending.empty() && !m_writing) || !m_thread.joinable(); });
    // The writer is idle and cannot start while the lock is held.
    if (m_csv && std::fflush(m_csv) != 0) m_failed = true;
    for (auto& f : m_raw) {
        if (std::fflush(f.second) != 0) m_failed = true;
    }
    return !m_failed;
}

void SimSink::Writer() {
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool opened = OpenFiles();
    // The loop runs even when the files did not open: it takes frames and drops them, so that Sync
    // returns false instead of waiting for ever.
    if (!opened) m_failed = true;
    for (;;) {
        m_cv.wait(lock, [this] { return m_stop || !m_pending.empty(); });
        // An empty queue after the wait can only mean a stop.
        if (m_pending.empty()) break;
        SimSinkFrame frame = std::move(m_pending.front());
        m_pending.pop_front();
        m_writing = true;
        lock.unlock();
        const bool ok = opened && Write(frame);
        lock.lock();
        m_writing = false;
        Recycle(&frame.video);
        if (!ok) m_failed = true;
        m_cv.notify_all();
    }
}

bool SimSink::OpenFiles() {
    const std::string base = m_config.directory + "/out" + std::to_string(m_channel);
    m_wav = std::fopen((base + ".wav").c_str(), "wb+");
    m_csv = std::fopen((base + ".csv").c_str(), "w");
    if (!m_wav || !m_csv) return false;
    uint8_t header[44];
    // A placeholder for one channel and no data; the first audio replaces it with the true channel
    // count.
    WavHeader(header, 1, 0);
    return std::fwrite(header, 1, sizeof(header), m_wav) == sizeof(header) &&
           std::fputs("index,time_ns,stamp,rp188_0,rp188_1,rp188_2,repeat,slot,audio_bytes\n", m_csv) >= 0;
}

void SimSink::CloseFiles() {
    for (auto& f : m_raw) std::fclose(f.second);
    m_raw.clear();
    if (m_wav) std::fclose(m_wav);
    if (m_csv) std::fclose(m_csv);
    m_wav = m_csv = nullptr;
}

bool SimSink::Write(const SimSinkFrame& frame) {
    const SimSinkRecord& r = frame.record;
    bool ok = std::fprintf(m_csv, "%" PRIu64 ",%" PRId64 ",%u,0x%08X,0x%08X,0x%08X,%d,%u,%u\n", r.index, r.time,
                           r.stamp, r.rp188[0], r.rp188[1], r.rp188[2], r.repeat ? 1 : 0, r.slot,
                           r.audioBytes) > 0;
    if (!frame.video.empty()) {
        // A format seen for the first time gets a null entry here and its file just below. If the
        // open fails, the entry stays null and the next picture of that format tries again.
        FILE*& raw = m_raw[frame.layout.frameBuffer];
        if (!raw) {
            const std::string name = m_config.directory + "/out" + std::to_string(m_channel) + "." +
                                     std::to_string(frame.layout.frameBuffer) + ".raw";
            raw = std::fopen(name.c_str(), "wb");
        }
        ok = ok && raw && std::fwrite(frame.video.data(), 1, frame.video.size(), raw) == frame.video.size();
    }
    if (!frame.audio.empty()) {
        if (m_wavChannels == 0) m_wavChannels = frame.audioChannels ? frame.audioChannels : 1;
        // Rewriting the header moved the file position, so each block seeks to its own place:
        // after 12816 bytes of audio the next one starts at 12860.
        ok = ok && std::fseek(m_wav, long(44 + m_wavBytes), SEEK_SET) == 0 &&
             std::fwrite(frame.audio.data(), 1, frame.audio.size(), m_wav) == frame.audio.size();
        m_wavBytes += frame.audio.size();
        // The header tells the size so far, so the file is whole at any time.
        uint8_t header[44];
        WavHeader(header, m_wavChannels, m_wavBytes);
        ok = ok && std::fseek(m_wav, 0, SEEK_SET) == 0 && std::fwrite(header, 1, 44, m_wav) == 44 &&
             std::fflush(m_wav) == 0;
    }
    return ok;
}
