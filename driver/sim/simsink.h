// The output sink of one playout channel: what the card put on air, frame
// by frame. Every frame leaves a record; when asked, the sink also keeps
// the last frames' bytes in memory and writes everything to files:
//   <dir>/out<ch>.<fb>.raw  the pictures back to back (lines x pitch each,
//                           no padding), readable as raw video;
//   <dir>/out<ch>.wav       the audio, 32-bit PCM at 48 kHz;
//   <dir>/out<ch>.csv       the records.
// Files are written by a thread of the sink's own, never under the card's
// lock; Sync waits until it caught up.
#pragma once

#include "driver/sim/simlayout.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SimSinkConfig {
    std::string directory;      // empty: no files
    size_t keepFrames = 0;      // the last frames shown, with their bytes
    size_t keepRecords = 65536; // the last records
};

struct SimSinkRecord {
    uint64_t index = 0;  // frames the sink saw since it was configured
    int64_t time = 0;    // ns: the frame boundary at which the frame went on air
    uint32_t stamp = 0;  // the frame value of its transfer
    uint32_t rp188[3] = {};  // 0 unless the channel puts out timecode
    bool repeat = false;     // the frame before it again, for want of a queued one or while paused
    uint32_t slot = 0;
    uint32_t audioBytes = 0;  // audio the host gave with it (a repeat carries silence)
};

struct SimSinkFrame {
    SimSinkRecord record;
    SimFrameLayout layout;
    std::vector<uint8_t> video;  // layout.pictureBytes
    std::vector<uint8_t> audio;  // interleaved 32-bit samples, silence for a repeat
    uint32_t audioChannels = 0;
};

class SimSink {
public:
    explicit SimSink(uint32_t channel) : m_channel(channel) {}
    ~SimSink();

    SimSink(const SimSink&) = delete;
    SimSink& operator=(const SimSink&) = delete;

    // Starts afresh: earlier records, frames and files are forgotten (files
    // already written stay on disk).
    void Configure(const SimSinkConfig& config);
    // Whether Add needs the frame's bytes.
    bool WantsBytes() const;
    // A buffer for a frame's bytes, from those written before when there
    // is one: a frame a frame time must not cost fresh pages.
    std::vector<uint8_t> Buffer();
    // Makes buffers of `bytes` ready for Buffer while the sink keeps
    // pictures; the pages are touched here, not when a frame is taken.
    void KeepSpares(size_t bytes);
    void Add(SimSinkFrame frame);

    std::vector<SimSinkRecord> Records() const;
    std::vector<SimSinkFrame> Frames() const;
    // Waits until every frame is in the files; false when a write failed.
    bool Sync();

private:
    void StopWriter();
    void Recycle(std::vector<uint8_t>* buffer);  // lock held
    void Writer();
    bool Write(const SimSinkFrame& frame);
    bool OpenFiles();
    void CloseFiles();

    const uint32_t m_channel;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    SimSinkConfig m_config;
    uint64_t m_index = 0;
    std::deque<SimSinkRecord> m_records;
    std::deque<SimSinkFrame> m_frames;
    std::deque<SimSinkFrame> m_pending;  // for the writer
    std::vector<std::vector<uint8_t>> m_spare;
    bool m_writing = false;
    bool m_stop = false;
    bool m_failed = false;
    std::thread m_thread;

    // The writer's own.
    std::map<uint32_t, FILE*> m_raw;  // by frame-buffer format
    FILE* m_wav = nullptr;
    FILE* m_csv = nullptr;
    uint32_t m_wavChannels = 0;
    uint64_t m_wavBytes = 0;
};
