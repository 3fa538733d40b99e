// The capture engine at full speed: a simulated "crest" card on its paced
// clock (the next frame as soon as the pipeline has taken the last)
// delivers 1080p29.97, 2160p29.97 and 2160p59.94 "v210" with 8 channels of
// audio through the device node and the engine's four threads into a MOV
// file on tmpfs. Each capture runs from the record command until the clip
// is closed; the figures are frames a second and the multiple of real time.
// "Fresh" is the first recording after the engine was opened, "warm" one
// after it on the same engine: the first must cost what later ones do.
// Beside them, two write() loops of the same bytes (pictures and sound),
// each into a file of its own: one with every picture on a page of the
// file, its sound behind it (what the bytes alone cost), and one in the
// MOV writer's own layout of them (what the file's own bytes cost). The
// loops take their pictures in turn from as many page-aligned buffers as
// the engine has frames, as the engine's write thread does. Run it as it
// is and under "taskset -c 0,1". Page faults and CPU milliseconds per frame
// are given too: they compare fresh and warm on a busy machine, where the
// times do not.
// The engine's reading thread that finds the card's ring empty just after
// a frame looks again after short doubling waits (from 50 us up to its
// 10 ms idle wait): here, where the simulated card makes each frame only
// once the last was taken, a long first wait would be time the capture
// waits for the card whenever the card falls behind.
#include "bench/engine/simcarddevice.h"
#include "card/device2jux2.h"
#include "card/deviceformatmap.h"
#include "driver/sim/simsystem.h"
#include "engine/enginecapture.h"
#include "formats/registerfilenodes.h"
#include "formats/streamsfilemov.h"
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
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPixelFormat = 1;  // "v210"
constexpr int kChannels = 8;

// The formats measured, each on a simulated "crest" card.
struct Format {
    const char* name;
    int videoFormat;
    int frames;  // per capture: UHD captures are shorter, for tmpfs's room
};
constexpr Format kFormats[] = {
    {"1080p29.97", 27, 300},
    {"2160p29.97", 60, 120},
    {"2160p59.94", 63, 120},
};

std::string Folder() { return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp"; }

std::string FileName(const char* what) {
    return Folder() + "/merrow-bench-capture-" + what + "-" + std::to_string(getpid()) + ".mov";
}

QOVTimeBase Rate(const Format& f) { return QOVVideoFormat(f.videoFormat).GetTimeBase(); }

int64_t FrameBytes(const Format& f) {
    const QOVVideoFormat video(f.videoFormat);
    return int64_t(StreamsFourcc(StreamsFourccCode("v210")).GetRowBytes(video.GetWidth())) * video.GetHeight();
}

int64_t CaptureBytes(const Format& f) {
    const QOVAudioBase audio(48000, 4, kChannels, 0, 0, 1);
    int64_t samples = 0;
    for (int n = 0; n < f.frames; ++n) samples += int64_t(audio.GetSamplesForFrame(uint64_t(n), Rate(f)));
    return int64_t(f.frames) * FrameBytes(f) + samples * kChannels * 4;
}

StreamsDataMedia ClipMedia(const Format& f) {
    const QOVVideoFormat video(f.videoFormat);
    StreamsDataMedia media;
    media.SetType64(StreamsDataMedia::Width, video.GetWidth());
    media.SetType64(StreamsDataMedia::Height, video.GetHeight());
    media.SetType64(StreamsDataMedia::VideoFormat, StreamsFourccCode("v210"));
    media.SetType64(StreamsDataMedia::FieldOrder, 0);
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, Rate(f));
    media.SetTypeAudioBase(StreamsDataMedia::Audio, QOVAudioBase(48000, 4, kChannels, 0, 0, 1));
    return media;
}

// The card, its device node, the clip node and the engine, opened with the
// input on.
class Rig {
public:
    explicit Rig(const Format& format) : m_format(format) {}

    bool Start() {
        if (RegisterFileNodes() != STREAMS_OK) return false;
        const SimCardId card = OpenSimulatedCard(&m_device, 2, kPixelFormat, m_format.videoFormat, true, "crest");
        if (card == 0) return false;
        if (!OpenEngine()) return false;
        SimInputConfig input;
        input.format = uint32_t(QOVVideoFormatJux2::ToCard(m_format.videoFormat));
        input.audioCounter = true;
        return SimSystem::Get().SetInput(card, 1, input) && SimSystem::Get().SetClockMode(SimClockMode::kPaced);
    }

    // A new engine in place of the one open, on the same card and clip
    // node: the simulated card's memory, which a real card keeps on its
    // board, is no part of what an engine's first recording costs.
    bool OpenEngine() {
        if (m_engine) m_engine->Close();
        m_engine = std::make_unique<EngineCapture>();
        m_engine->SetConnection(&m_device, EngineCapture::Connection::Device);
        m_engine->SetConnection(&m_clip, EngineCapture::Connection::Clip);
        StreamsDataMedia media = ClipMedia(m_format);
        return m_engine->Set(&media) == STREAMS_OK && m_engine->Open() == STREAMS_OK;
    }

    // Waits until the card's frames reach the engine: a ring started again
    // is the card's start, not the recording's.
    void WaitForFrames() {
        int64_t seen = Status(StreamsDataFrameworkStatus::CurrentFrame);
        for (int changes = 0, polls = 0; changes < 3 && polls < 2000; ++polls) {
            QOVTime::SleepMilliseconds(1);
            const int64_t now = Status(StreamsDataFrameworkStatus::CurrentFrame);
            if (now != seen) ++changes;
            seen = now;
        }
    }

    ~Rig() {
        if (m_engine) m_engine->Close();
        m_clip.Close();
        m_device.Close();
        SimSystem::Get().Reset();
    }

    // One capture of the format's frames into path; false when a step
    // failed.
    bool Capture(const std::string& path) {
        StreamsDataMedia media = ClipMedia(m_format);
        m_clip.Set(&media);
        StreamsDataFile request;
        request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
        request.SetType64(StreamsDataFile::Write, 1);
        m_clip.Set(&request);
        if (m_clip.Open() != STREAMS_OK) return false;
        StreamsDataControl record(StreamsDataControl::Command, kCommandRecord);
        record.SetType64(StreamsDataControl::Argument, -1);
        record.SetType64(StreamsDataControl::Limit, m_format.frames);
        record.SetType64(StreamsDataControl::PreviewRate, 0);
        if (m_engine->Write(&record) != STREAMS_OK) return false;
        while (Status(StreamsDataFrameworkStatus::FramesWritten) < m_format.frames &&
               Status(StreamsDataFrameworkStatus::WriteError) == 0)
            QOVTime::SleepMilliseconds(1);
        StreamsDataControl stop(StreamsDataControl::Command, kCommandStop);
        const bool ok = Status(StreamsDataFrameworkStatus::FramesWritten) == m_format.frames &&
                        Status(StreamsDataFrameworkStatus::Drops) == 0;
        m_engine->Write(&stop);
        return m_clip.Close() == STREAMS_OK && ok;
    }

private:
    int64_t Status(int index) {
        StreamsDataFrameworkStatus status;
        m_engine->Query(&status);
        return status.GetType64(index);
    }

    const Format m_format;
    StreamsDevice2Jux2 m_device;
    StreamsClip m_clip;
    std::unique_ptr<EngineCapture> m_engine;
};

// The process's page faults (minor and major) and the CPU time of all its
// threads: unlike the wall time, neither depends much on what else the
// machine runs, so fresh and warm compare on a busy machine too.
struct Usage {
    int64_t faults = 0;
    double cpuSeconds = 0;

    static Usage Now() {
        rusage r;
        Usage u;
        if (getrusage(RUSAGE_SELF, &r) != 0) return u;
        u.faults = int64_t(r.ru_minflt) + int64_t(r.ru_majflt);
        u.cpuSeconds = double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
                       double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
        return u;
    }
};

// A benchmark's file, deleted (untimed) just before each capture writes it
// again and when the benchmark ends. This machine's hypervisor takes memory
// that stayed free for about two seconds back (free page reporting) and
// charges many times more for writing it again; a capture that starts right
// after the last file went writes into memory just freed, as the last one
// did, whatever came between (a fresh engine's Open takes seconds at UHD).
// Left to chance, that charge moved a side's figure by a factor of up to
// five between runs.
class BenchFile {
public:
    explicit BenchFile(const char* what) : m_path(FileName(what)) {}
    ~BenchFile() { unlink(m_path.c_str()); }
    const std::string& Renew() {
        unlink(m_path.c_str());
        return m_path;
    }

private:
    std::string m_path;
};

// The usage of the timed parts only.
class FaultCount {
public:
    void Start() { m_from = Usage::Now(); }
    void Stop() {
        const Usage now = Usage::Now();
        m_total.faults += now.faults - m_from.faults;
        m_total.cpuSeconds += now.cpuSeconds - m_from.cpuSeconds;
    }
    const Usage& Total() const { return m_total; }

private:
    Usage m_from;
    Usage m_total;
};

void Report(benchmark::State& state, const Format& f, const FaultCount& faults) {
    const double frames = double(f.frames) * double(state.iterations());
    state.counters["faults_per_frame"] = benchmark::Counter(double(faults.Total().faults) / frames);
    state.counters["cpu_ms_per_frame"] = benchmark::Counter(faults.Total().cpuSeconds * 1000 / frames);
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] =
        benchmark::Counter(frames / Rate(f).GetFramesPerSecondDouble(), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * CaptureBytes(f));
}

// The first recording of an engine just opened, on a card and clip node
// that recorded before: only the capture is timed, not the opening.
void BM_EngineCaptureFresh(benchmark::State& state, Format f) {
    Rig rig(f);
    BenchFile file("fresh");
    if (!rig.Start() || !rig.Capture(file.Renew())) {
        state.SkipWithError("the card or the engine did not start");
        return;
    }
    FaultCount faults;
    for (auto _ : state) {
        state.PauseTiming();
        const bool opened = rig.OpenEngine();
        if (opened) rig.WaitForFrames();
        const std::string& path = file.Renew();
        state.ResumeTiming();
        faults.Start();
        if (!opened || !rig.Capture(path)) state.SkipWithError("the capture failed");
        faults.Stop();
    }
    Report(state, f, faults);
}

// Recordings after a first one on the same opened engine.
void BM_EngineCaptureWarm(benchmark::State& state, Format f) {
    Rig rig(f);
    BenchFile file("warm");
    if (!rig.Start() || !rig.Capture(file.Renew())) {
        state.SkipWithError("the card or the engine did not start");
        return;
    }
    FaultCount faults;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string& path = file.Renew();
        state.ResumeTiming();
        faults.Start();
        if (!rig.Capture(path)) state.SkipWithError("the capture failed");
        faults.Stop();
    }
    Report(state, f, faults);
}

// The pictures of a write() peer: as many as the engine holds, each on a
// page of memory as the engine's are, taken in turn: no capture writes one
// picture again and again, which may stay in the processor's cache.
class Pictures {
public:
    explicit Pictures(int64_t bytes) : m_bytes(size_t(bytes)) {
        for (auto& p : m_pictures) {
            p.reset(static_cast<uint8_t*>(std::aligned_alloc(kPage, (m_bytes + kPage - 1) / kPage * kPage)));
            if (p) std::memset(p.get(), 0x40, m_bytes);
        }
    }
    bool Ok() const {
        return std::all_of(std::begin(m_pictures), std::end(m_pictures), [](const auto& p) { return bool(p); });
    }
    const uint8_t* Get(int n) const { return m_pictures[size_t(n) % kCount].get(); }
    size_t Bytes() const { return m_bytes; }

private:
    static constexpr size_t kPage = 4096;
    static constexpr size_t kCount = EngineCapture::kCapturedFrames + EngineCapture::kHandOnFrames +
                                     EngineCapture::kWriteFrames;
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    size_t m_bytes;
    std::unique_ptr<uint8_t, Free> m_pictures[kCount];
};

// A file written with write() alone; false once a write failed. pad(n)
// writes zeros up to the next multiple of n.
class PlainFile {
public:
    explicit PlainFile(const std::string& path)
        : m_fd(open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644)), m_ok(m_fd >= 0) {}
    ~PlainFile() { Close(); }
    void Put(const uint8_t* p, size_t left) {
        while (m_ok && left > 0) {
            const ssize_t done = write(m_fd, p, left);
            m_ok = done > 0;
            if (!m_ok) return;
            p += done;
            left -= size_t(done);
            m_position += done;
        }
    }
    void Pad(int64_t alignment) {
        static const std::vector<uint8_t> zeros(4096, 0);
        const int64_t padding = (alignment - m_position % alignment) % alignment;
        Put(zeros.data(), size_t(padding));
    }
    bool Close() {
        if (m_fd >= 0) m_ok = close(m_fd) == 0 && m_ok;
        m_fd = -1;
        return m_ok;
    }

private:
    int m_fd = -1;
    bool m_ok = false;
    int64_t m_position = 0;
};

// The sound of frame n: 8 channels of 32-bit samples.
size_t SoundBytes(const Format& f, int n) {
    const QOVAudioBase audio(48000, 4, kChannels, 0, 0, 1);
    return size_t(audio.GetSamplesForFrame(uint64_t(n), Rate(f))) * kChannels * 4;
}

// The plain layout: each frame's picture on a page of the file, its sound
// behind it, zeros up to the next page.
bool WritePlain(const Format& f, const Pictures& pictures, const std::string& path) {
    static const std::vector<uint8_t> sound(1602 * kChannels * 4, 0x11);
    PlainFile file(path);
    for (int n = 0; n < f.frames; ++n) {
        file.Put(pictures.Get(n), pictures.Bytes());
        file.Put(sound.data(), SoundBytes(f, n));
        file.Pad(4096);
    }
    return file.Close();
}

// The MOV writer's own layout of the same capture, byte for byte up to
// "moov": the "mdat" header, each picture at the writer's video chunk
// alignment with zeros before it, the start timecode behind the first, and
// after every 16th frame one sound chunk per pair of channels holding
// those frames' samples.
bool WriteMovLayout(const Format& f, const Pictures& pictures, const std::string& path) {
    constexpr int kTracks = kChannels / 2;
    constexpr int kRecords = int(StreamsFileMov::kAudioRecordsPerFlush);
    static const std::vector<uint8_t> sound(kRecords * 1602 * 2 * 4, 0x11);
    static const uint8_t header[kMovMdatHeaderBytes] = {0, 0, 0, 1, 'm', 'd', 'a', 't'};
    const uint8_t timecode[4] = {};
    PlainFile file(path);
    file.Put(header, sizeof header);
    size_t pending = 0;
    auto flush = [&] {
        for (int h = 0; h < kTracks; ++h) file.Put(sound.data(), pending / kTracks);
        pending = 0;
    };
    for (int n = 0; n < f.frames; ++n) {
        file.Pad(StreamsFileMov::kVideoChunkAlignment);
        file.Put(pictures.Get(n), pictures.Bytes());
        if (n == 0) file.Put(timecode, sizeof timecode);
        pending += SoundBytes(f, n);
        if ((n + 1) % kRecords == 0) flush();
    }
    if (pending > 0) flush();
    return file.Close();
}

using PeerLayout = bool (*)(const Format&, const Pictures&, const std::string&);

// The same bytes with write() in a loop, in the layout given, the pictures
// from the engine's count of buffers in turn.
void BM_PlainWrite(benchmark::State& state, Format f, PeerLayout layout) {
    BenchFile file("plain");
    const Pictures pictures(FrameBytes(f));
    // A file to delete before the first timed one, as the engines' sides
    // have from their first recording.
    if (!pictures.Ok() || !layout(f, pictures, file.Renew())) {
        state.SkipWithError("write failed");
        return;
    }
    FaultCount faults;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string& path = file.Renew();
        state.ResumeTiming();
        faults.Start();
        if (!layout(f, pictures, path)) state.SkipWithError("write failed");
        faults.Stop();
    }
    Report(state, f, faults);
}

// This machine's hypervisor charges for memory it took back while it was
// free, and the write thread pays it inside the kernel's copy into tmpfs:
// the same capture's bytes took from 0.5 to 1.9 s between runs, the
// engine's own threads the same CPU time in each. That cost only ever
// adds, so the shortest of a side's captures is the side's own cost; the
// medians are printed beside it.
double Shortest(const std::vector<double>& times) {
    return times.empty() ? 0.0 : *std::min_element(times.begin(), times.end());
}

std::string Name(const char* what, const Format& f) { return std::string(what) + "/" + f.name + "_v210"; }

int CpuCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return CPU_COUNT(&set);
}

}  // namespace

int main(int argc, char** argv) {
    for (const Format& f : kFormats) {
        for (auto [what, fn] : {std::pair{"BM_EngineCaptureFresh", &BM_EngineCaptureFresh},
                                std::pair{"BM_EngineCaptureWarm", &BM_EngineCaptureWarm}}) {
            benchmark::RegisterBenchmark(Name(what, f).c_str(), fn, f)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->ComputeStatistics("shortest", Shortest);
        }
        for (auto [what, layout] : {std::pair{"BM_PlainWrite", &WritePlain},
                                    std::pair{"BM_PlainWriteMovLayout", &WriteMovLayout}}) {
            benchmark::RegisterBenchmark(Name(what, f).c_str(), BM_PlainWrite, f, layout)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->ComputeStatistics("shortest", Shortest);
        }
    }
    MedianTimes reporter;
    // In random order: this machine's cost of putting fresh memory under a
    // file drifts by a factor of several over minutes, and the sides of a
    // format must meet the same drift.
    if (!RunBenchmarks(argc, argv, 5, true, &reporter)) return 1;
    for (const Format& f : kFormats) {
        auto time = [&](const char* what, const char* aggregate) {
            return reporter.Time(Name(what, f) + "/real_time", aggregate);
        };
        const double fresh = time("BM_EngineCaptureFresh", "shortest");
        const double warm = time("BM_EngineCaptureWarm", "shortest");
        const double plain = time("BM_PlainWrite", "shortest");
        const double layout = time("BM_PlainWriteMovLayout", "shortest");
        if (fresh <= 0 || warm <= 0 || plain <= 0 || layout <= 0) continue;
        // The times are in the benchmarks' unit: milliseconds per capture.
        const double fps = Rate(f).GetFramesPerSecondDouble();
        auto rate = [&](double ms) { return f.frames / (ms / 1000.0); };
        auto median = [&](const char* a, const char* b) { return time(a, "median") / time(b, "median"); };
        std::printf("%s v210 + 8 channels to MOV on %s, %d CPUs, shortest of each side: fresh engine %.1f fps "
                    "(%.2f x real time), warm %.1f fps (%.2f x), write() loop of page-aligned pictures %.1f fps, "
                    "of the MOV file's own layout %.1f fps; fresh/warm time %.2f (aim at most 1.10), "
                    "warm/page-aligned write() %.2f (aim at most 1.15), warm/MOV-layout write() %.2f; medians: "
                    "fresh/warm %.2f, warm/page-aligned write() %.2f, warm/MOV-layout write() %.2f\n",
                    f.name, Folder().c_str(), CpuCount(), rate(fresh), rate(fresh) / fps, rate(warm),
                    rate(warm) / fps, rate(plain), rate(layout), fresh / warm, warm / plain, warm / layout,
                    median("BM_EngineCaptureFresh", "BM_EngineCaptureWarm"),
                    median("BM_EngineCaptureWarm", "BM_PlainWrite"),
                    median("BM_EngineCaptureWarm", "BM_PlainWriteMovLayout"));
    }
    return 0;
}
