// The capture engine at full speed: the simulated card on its paced clock
// (the next frame as soon as the pipeline has taken the last) delivers
// 1080p29.97 "v210" with 8 channels of audio through the device node and
// the engine's four threads into a MOV file on tmpfs. Each capture is 300
// frames, from the record command until the clip is closed; the figures are
// frames a second and the multiple of real time. Beside it, a write() loop
// of the same bytes (pictures and sound) into a file of its own: what the
// bytes alone cost. Run it as it is and under "taskset -c 0,1"; the aim is
// at least 4 times real time on 2 cores.
#include "bench/engine/simcarddevice.h"
#include "card/device2jux2.h"
#include "card/deviceformatmap.h"
#include "driver/sim/simsystem.h"
#include "engine/enginecapture.h"
#include "formats/registerfilenodes.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datadevice.h"
#include "streams/records/datafile.h"
#include "streams/records/dataframeworkstatus.h"
#include "streams/records/datamedia.h"
#include "streams/values/fourcc.h"
#include "streams/clip/streamsclip.h"
#include "system/mediaformat.h"
#include "system/qovtime.h"

#include "bench/support/benchrun.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kVideoFormat = 27;  // 1080p29.97
constexpr int kPixelFormat = 1;   // "v210"
constexpr int kFrames = 300;
constexpr int kChannels = 8;

std::string Folder() { return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp"; }

std::string FileName(const char* what) {
    return Folder() + "/merrow-bench-capture-" + what + "-" + std::to_string(getpid()) + ".mov";
}

QOVTimeBase Rate() { return QOVVideoFormat(kVideoFormat).GetTimeBase(); }

int64_t FrameBytes() {
    return int64_t(StreamsFourcc(StreamsFourccCode("v210")).GetRowBytes(1920)) * 1080;
}

int64_t CaptureBytes() {
    const QOVAudioBase audio(48000, 4, kChannels, 0, 0, 1);
    int64_t samples = 0;
    for (int n = 0; n < kFrames; ++n) samples += int64_t(audio.GetSamplesForFrame(uint64_t(n), Rate()));
    return int64_t(kFrames) * FrameBytes() + samples * kChannels * 4;
}

StreamsDataMedia ClipMedia() {
    StreamsDataMedia media;
    media.SetType64(StreamsDataMedia::Width, 1920);
    media.SetType64(StreamsDataMedia::Height, 1080);
    media.SetType64(StreamsDataMedia::VideoFormat, StreamsFourccCode("v210"));
    media.SetType64(StreamsDataMedia::FieldOrder, 0);
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, Rate());
    media.SetTypeAudioBase(StreamsDataMedia::Audio, QOVAudioBase(48000, 4, kChannels, 0, 0, 1));
    return media;
}

// The card, its device node and the engine, running with the input on.
class Rig {
public:
    bool Start() {
        if (RegisterFileNodes() != STREAMS_OK) return false;
        const SimCardId card = OpenSimulatedCard(&m_device, 2, kPixelFormat, kVideoFormat, true);
        if (card == 0) return false;
        SimSystem& sim = SimSystem::Get();
        m_engine.SetConnection(&m_device, EngineCapture::Connection::Device);
        m_engine.SetConnection(&m_clip, EngineCapture::Connection::Clip);
        StreamsDataMedia media = ClipMedia();
        if (m_engine.Set(&media) != STREAMS_OK || m_engine.Open() != STREAMS_OK) return false;
        SimInputConfig input;
        input.format = uint32_t(QOVVideoFormatJux2::ToCard(kVideoFormat));
        input.audioCounter = true;
        return sim.SetInput(card, 1, input) && sim.SetClockMode(SimClockMode::kPaced);
    }

    ~Rig() {
        m_engine.Close();
        m_clip.Close();
        m_device.Close();
        SimSystem::Get().Reset();
    }

    // One capture of kFrames frames into path; false when a step failed.
    bool Capture(const std::string& path) {
        StreamsDataMedia media = ClipMedia();
        m_clip.Set(&media);
        StreamsDataFile request;
        request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
        request.SetType64(StreamsDataFile::Write, 1);
        m_clip.Set(&request);
        if (m_clip.Open() != STREAMS_OK) return false;
        StreamsDataControl record(StreamsDataControl::Command, kCommandRecord);
        record.SetType64(StreamsDataControl::Argument, -1);
        record.SetType64(StreamsDataControl::Limit, kFrames);
        record.SetType64(StreamsDataControl::PreviewRate, 0);
        if (m_engine.Write(&record) != STREAMS_OK) return false;
        while (Status(StreamsDataFrameworkStatus::FramesWritten) < kFrames &&
               Status(StreamsDataFrameworkStatus::WriteError) == 0)
            QOVTime::SleepMilliseconds(1);
        StreamsDataControl stop(StreamsDataControl::Command, kCommandStop);
        const bool ok = Status(StreamsDataFrameworkStatus::FramesWritten) == kFrames &&
                        Status(StreamsDataFrameworkStatus::Drops) == 0;
        m_engine.Write(&stop);
        return m_clip.Close() == STREAMS_OK && ok;
    }

private:
    int64_t Status(int index) {
        StreamsDataFrameworkStatus status;
        m_engine.Query(&status);
        return status.GetType64(index);
    }

    StreamsDevice2Jux2 m_device;
    StreamsClip m_clip;
    EngineCapture m_engine;
};

void BM_EngineCapture_300_1080p2997_v210(benchmark::State& state) {
    Rig rig;
    if (!rig.Start()) {
        state.SkipWithError("the card or the engine did not start");
        return;
    }
    const std::string path = FileName("engine");
    for (auto _ : state) {
        if (!rig.Capture(path)) state.SkipWithError("the capture failed");
        state.PauseTiming();
        unlink(path.c_str());
        state.ResumeTiming();
    }
    const double fps = Rate().GetFramesPerSecondDouble();
    const double frames = double(kFrames) * double(state.iterations());
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] =
        benchmark::Counter(frames / fps, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * CaptureBytes());
}
BENCHMARK(BM_EngineCapture_300_1080p2997_v210)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes with write() in a loop, one picture and one frame's sound
// at a time.
void BM_PlainWrite_300_1080p2997_v210(benchmark::State& state) {
    const std::string path = FileName("plain");
    std::vector<uint8_t> picture(size_t(FrameBytes()), 0x40);
    std::vector<uint8_t> sound(1602 * kChannels * 4, 0x11);
    const QOVAudioBase audio(48000, 4, kChannels, 0, 0, 1);
    auto put = [](int fd, const uint8_t* p, size_t left) {
        while (left > 0) {
            const ssize_t done = write(fd, p, left);
            if (done <= 0) return false;
            p += done;
            left -= size_t(done);
        }
        return true;
    };
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
        bool ok = fd >= 0;
        for (int n = 0; ok && n < kFrames; ++n) {
            ok = put(fd, picture.data(), picture.size()) &&
                 put(fd, sound.data(), size_t(audio.GetSamplesForFrame(uint64_t(n), Rate())) * kChannels * 4);
        }
        if (fd >= 0) ok = close(fd) == 0 && ok;
        if (!ok) state.SkipWithError("write failed");
        state.PauseTiming();
        unlink(path.c_str());
        state.ResumeTiming();
    }
    state.counters["fps"] =
        benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * CaptureBytes());
}
BENCHMARK(BM_PlainWrite_300_1080p2997_v210)->Unit(benchmark::kMillisecond)->UseRealTime();

int CpuCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return CPU_COUNT(&set);
}

}  // namespace

int main(int argc, char** argv) {
    MedianTimes reporter;
    if (!RunBenchmarks(argc, argv, 5, false, &reporter)) return 1;
    const double ours = reporter.Time("BM_EngineCapture_300_1080p2997_v210/real_time");
    const double peer = reporter.Time("BM_PlainWrite_300_1080p2997_v210/real_time");
    if (ours > 0 && peer > 0) {
        // The times are in the benchmarks' unit: milliseconds per capture.
        const double fps = kFrames / (ours / 1000.0);
        std::printf("1080p29.97 v210 + 8 channels to MOV on %s, %d CPUs: engine %.1f fps (%.2f x real time), "
                    "write() loop of the same bytes %.1f fps, ratio %.2f (aim: at least 4 x real time on 2 CPUs)\n",
                    Folder().c_str(), CpuCount(), fps, fps / Rate().GetFramesPerSecondDouble(),
                    kFrames / (peer / 1000.0), ours / peer);
    }
    return 0;
}
