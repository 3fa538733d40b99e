// The playback engine playing a 1080p59.94 "v210" MOV (8 channels of sound,
// written by the system's own MOV writer onto tmpfs) through the simulated
// card:
//   - on the paced clock (the card takes the next frame as soon as the
//     engine has one): a seek to the first frame, then play of the other
//     239 to the end of play, as frames a second and the multiple of real
//     time; beside it, the bytes alone (each frame's picture and sound read
//     with pread and copied once more, as the card's transfer does), and
//     the ratio of the times;
//   - then at the card's real rate, looping the clip for 60 seconds
//     (--playback_realtime_seconds=N to change, 0 to skip): the frames
//     played and the underruns (frames the card had to repeat for want of
//     one), which must be 0.
// Run it as it is and under "taskset -c 0,1".
#include "bench/engine/simcarddevice.h"
#include "card/device2jux2.h"
#include "convert/imagepattern.h"
#include "driver/sim/simsystem.h"
#include "engine/engineplayback.h"
#include "formats/registerfilenodes.h"
#include "streams/records/datablip.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datadevice.h"
#include "streams/records/datafile.h"
#include "streams/records/dataframework.h"
#include "streams/records/dataframeworkstatus.h"
#include "streams/records/datamedia.h"
#include "streams/records/datapattern.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"
#include "streams/clip/streamsclip.h"
#include "system/mediaformat.h"
#include "system/qovtime.h"

#include "bench/support/benchrun.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kVideoFormat = 30;  // 1080p59.94
constexpr int kPixelFormat = 1;   // "v210"
constexpr int kFrames = 240;
constexpr int kChannels = 8;

std::string Folder() { return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp"; }

const std::string& ClipPath() {
    static const std::string path = Folder() + "/merrow-bench-playback-" + std::to_string(getpid()) + ".mov";
    return path;
}

QOVTimeBase Rate() { return QOVVideoFormat(kVideoFormat).GetTimeBase(); }

int64_t FrameBytes() { return int64_t(StreamsFourcc(StreamsFourccCode("v210")).GetRowBytes(1920)) * 1080; }

QOVAudioBase Sound() { return QOVAudioBase(48000, 4, kChannels, 0, 0, 1); }

int64_t SoundBytes(int64_t n) { return int64_t(Sound().GetSamplesForFrame(uint64_t(n), Rate())) * kChannels * 4; }

// The clip, written once: colour bars and a quiet ramp of samples.
bool MakeClip() {
    StreamsClip clip;
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(ClipPath().c_str()));
    request.SetType64(StreamsDataFile::Write, 1);
    StreamsDataMedia media;
    media.SetType64(StreamsDataMedia::Width, 1920);
    media.SetType64(StreamsDataMedia::Height, 1080);
    media.SetType64(StreamsDataMedia::VideoFormat, StreamsFourccCode("v210"));
    media.SetType64(StreamsDataMedia::FieldOrder, 0);
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, Rate());
    media.SetTypeAudioBase(StreamsDataMedia::Audio, Sound());
    if (clip.Set(&request) != STREAMS_OK || clip.Set(&media) != STREAMS_OK || clip.Open() != STREAMS_OK) return false;
    StreamsImagePattern pattern;
    pattern.Open();
    StreamsDataMedia geometry;
    geometry.SetType64(StreamsDataMedia::Width, 1920);
    geometry.SetType64(StreamsDataMedia::Height, 1080);
    pattern.Set(&geometry);
    StreamsDataPattern bars;
    bars.SetType64(StreamsDataPattern::PatternId, 0);
    pattern.Set(&bars);
    StreamsDataVideoImage image;
    if (pattern.Read(&image) != STREAMS_OK) return false;
    image.SetTypeTimeBase(StreamsDataVideoImage::FrameRate, Rate());
    StreamsDataBlip sound;
    bool ok = true;
    for (int n = 0; ok && n < kFrames; ++n) {
        image.SetType64(StreamsDataVideoImage::Frame, n);
        image.SetType64(StreamsDataVideoImage::Timecode, 216000 + n);
        ok = clip.Write(&image) == STREAMS_OK;
        ok = ok && sound.SetType64(StreamsDataBlip::Size, SoundBytes(n)) == STREAMS_OK;
        auto* s = reinterpret_cast<int32_t*>(sound.GetSamples());
        for (int64_t i = 0; ok && i < SoundBytes(n) / 4; ++i) s[i] = int32_t((n * 4096 + i) << 12);
        sound.SetTypeAudioBase(StreamsDataBlip::Audio, Sound());
        sound.SetType64(StreamsDataBlip::Position, n);
        ok = ok && clip.Write(&sound) == STREAMS_OK;
    }
    return clip.Close() == STREAMS_OK && ok;
}

// The card, its playout device node, the clip and the engine.
class Rig {
public:
    bool Start(SimClockMode clock) {
        if (RegisterFileNodes() != STREAMS_OK) return false;
        m_card = OpenSimulatedCard(&m_device, 1, kPixelFormat, kVideoFormat, false);
        if (m_card == 0) return false;
        SimSystem& sim = SimSystem::Get();
        if (!sim.SetClockMode(clock)) return false;
        StreamsDataFile request;
        request.SetTypePath(StreamsDataFile::Path, StreamsPath(ClipPath().c_str()));
        request.SetType64(StreamsDataFile::Read, 1);
        if (m_clip.Set(&request) != STREAMS_OK || m_clip.Open() != STREAMS_OK) return false;
        m_engine.SetConnection(&m_device, EnginePlayback::Connection::Device);
        m_engine.SetConnection(&m_clip, EnginePlayback::Connection::Clip);
        return m_engine.Open() == STREAMS_OK && m_engine.GetDevicePixelFormat() == kPixelFormat &&
               m_engine.GetDeviceVideoFormat() == kVideoFormat;
    }

    ~Rig() {
        m_engine.Close();
        m_clip.Close();
        m_device.Close();
        SimSystem::Get().Reset();
    }

    int Command(int command, int64_t argument = 0) {
        StreamsDataControl control(StreamsDataControl::Command, command, StreamsDataControl::Argument, argument);
        return m_engine.Write(&control);
    }

    bool Playing() {
        StreamsDataFrameworkStatus status;
        m_engine.Query(&status);
        return status.GetType64(StreamsDataFrameworkStatus::State) == kEngineStateRunning;
    }

    void SetLoop(bool loop) {
        StreamsDataFramework settings;
        m_engine.Query(&settings);
        settings.SetType64(StreamsDataFramework::Loop, loop ? StreamsDataFramework::kLoopOn : 0);
        m_engine.Set(&settings);
    }

    SimRingInfo Ring() const { return SimSystem::Get().RingState(m_card, 0); }
    std::vector<SimSinkRecord> Records() const { return SimSystem::Get().SinkRecords(m_card, 0); }

    // Plays the clip once from its first frame; false when it did not end.
    bool PlayThrough() {
        if (Command(kCommandGoTo, 0) != STREAMS_OK) return false;
        // The first frame on air as a still, so play starts from it.
        const uint32_t shown = Ring().processed;
        while (Ring().processed == shown) QOVTime::SleepMilliseconds(1);
        if (Command(kCommandPlay) != STREAMS_OK) return false;
        while (Playing()) QOVTime::SleepMilliseconds(1);
        return true;
    }

private:
    SimCardId m_card = 0;
    StreamsDevice2Jux2 m_device;
    StreamsClip m_clip;
    EnginePlayback m_engine;
};

void BM_EnginePlayback_240_1080p5994_v210(benchmark::State& state) {
    Rig rig;
    if (!rig.Start(SimClockMode::kPaced)) {
        state.SkipWithError("the card or the engine did not start");
        return;
    }
    for (auto _ : state) {
        if (!rig.PlayThrough()) state.SkipWithError("play failed");
    }
    // Frames 1 to 239 are played; frame 0 was on air before.
    const double frames = double(kFrames - 1) * double(state.iterations());
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] =
        benchmark::Counter(frames / Rate().GetFramesPerSecondDouble(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EnginePlayback_240_1080p5994_v210)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bytes alone: every frame's picture and sound read from the clip's
// file with pread and copied once more, as the card's transfer does.
void BM_PlainRead_240_1080p5994_v210(benchmark::State& state) {
    const int fd = open(ClipPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("no clip");
        return;
    }
    const int64_t size = lseek(fd, 0, SEEK_END);
    int64_t perFrame = 0;
    for (int n = 0; n < kFrames; ++n) perFrame = std::max(perFrame, FrameBytes() + SoundBytes(n));
    void* block = nullptr;
    void* card = nullptr;
    if (posix_memalign(&block, 4096, size_t(perFrame)) != 0 || posix_memalign(&card, 4096, size_t(perFrame)) != 0) {
        state.SkipWithError("no memory");
        close(fd);
        return;
    }
    for (auto _ : state) {
        int64_t at = 0;
        for (int n = 1; n < kFrames; ++n) {
            const int64_t bytes = FrameBytes() + SoundBytes(n);
            if (at + bytes > size) at = 0;
            if (pread(fd, block, size_t(bytes), at) != bytes) state.SkipWithError("read failed");
            std::memcpy(card, block, size_t(bytes));
            benchmark::DoNotOptimize(card);
            at += bytes;
        }
    }
    const double frames = double(kFrames - 1) * double(state.iterations());
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    std::free(block);
    std::free(card);
    close(fd);
}
BENCHMARK(BM_PlainRead_240_1080p5994_v210)->Unit(benchmark::kMillisecond)->UseRealTime();

// Loops the clip at the card's real rate for that many seconds: frames
// played, and underruns: frames the card repeated for want of one, from
// the play's first frame on air to the stop.
bool RealTimeRun(int seconds, uint64_t* played, uint64_t* underruns) {
    Rig rig;
    if (!rig.Start(SimClockMode::kRealTime)) return false;
    rig.SetLoop(true);
    // A warm-up: the simulated card's frame memory is backed by the system
    // only once written, which a real card's is not.
    if (rig.Command(kCommandPlay) != STREAMS_OK) return false;
    QOVTime::SleepMilliseconds(2000);
    rig.Command(kCommandStop);
    if (rig.Command(kCommandGoTo, 0) != STREAMS_OK) return false;
    QOVTime::SleepMilliseconds(200);
    const size_t before = rig.Records().size();
    if (rig.Command(kCommandPlay) != STREAMS_OK) return false;
    QOVTime::SleepMilliseconds(seconds * 1000);
    const std::vector<SimSinkRecord> records = rig.Records();
    const bool playing = rig.Playing();
    rig.Command(kCommandStop);
    // The seek's frame and its repeats come first: play begins with the
    // first frame after them.
    size_t i = before;
    while (i < records.size() && records[i].repeat) ++i;
    for (; i < records.size(); ++i) {
        if (records[i].repeat) {
            ++*underruns;
        } else {
            ++*played;
        }
    }
    return playing;
}

int CpuCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return CPU_COUNT(&set);
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--playback_realtime_seconds=", 28) == 0) {
            seconds = std::atoi(argv[i] + 28);
        } else {
            args.push_back(argv[i]);
        }
    }
    if (RegisterFileNodes() != STREAMS_OK || !MakeClip()) {
        std::fprintf(stderr, "could not write the clip %s\n", ClipPath().c_str());
        unlink(ClipPath().c_str());
        return 1;
    }
    MedianTimes reporter;
    const bool ran = RunBenchmarks(int(args.size()), args.data(), 5, false, &reporter);
    const double ours = reporter.Time("BM_EnginePlayback_240_1080p5994_v210/real_time");
    const double peer = reporter.Time("BM_PlainRead_240_1080p5994_v210/real_time");
    if (ran && ours > 0 && peer > 0) {
        // Milliseconds per play of the clip.
        const double fps = (kFrames - 1) / (ours / 1000.0);
        std::printf("1080p59.94 v210 + 8 channels from MOV on %s, %d CPUs, paced clock: engine %.1f fps "
                    "(%.2f x real time), pread and copy of the same bytes %.1f fps, ratio %.2f\n",
                    Folder().c_str(), CpuCount(), fps, fps / Rate().GetFramesPerSecondDouble(),
                    (kFrames - 1) / (peer / 1000.0), ours / peer);
    }
    int status = ran ? 0 : 1;
    if (ran && seconds > 0) {
        uint64_t played = 0;
        uint64_t underruns = 0;
        const bool ok = RealTimeRun(seconds, &played, &underruns);
        std::printf("1080p59.94 v210 at real time for %d s, %d CPUs: %llu frames played, %llu underruns%s\n", seconds,
                    CpuCount(), static_cast<unsigned long long>(played), static_cast<unsigned long long>(underruns),
                    ok ? "" : " (play did not run throughout)");
        if (!ok || underruns != 0) status = 1;
    }
    unlink(ClipPath().c_str());
    return status;
}
