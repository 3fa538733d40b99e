// Writing and reading 600 frames of 1080p "v210" through the raw video node
// (file I/O node at its Io connection, as the clip connects it) on tmpfs,
// beside a plain write() loop and a plain pread() loop of the same buffers.
// The node does one seek and one write or read per frame straight from or
// into the record's buffer: it should cost what the bytes cost, within 5 %
// of the plain loops.
#include "formats/streamsfilerawv.h"
#include "streams/io/iofile.h"
#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "streams/records/datavideoimage.h"

#include "bench/formats/v210capture.h"
#include "bench/support/benchrun.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace v210capture;

// Where the frames start behind the raw header.
constexpr off_t kDataOffset = 1036;

// The raw video node on a file of its own I/O node, open for the request.
struct NodeOnFile {
    StreamsIoFile io;
    StreamsFileRawV node;
    bool ok = false;

    NodeOnFile(const std::string& path, bool write) {
        StreamsDataFile request;
        request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
        request.SetType64(write ? StreamsDataFile::Write : StreamsDataFile::Read, 1);
        if (io.Set(&request) != STREAMS_OK || io.Open() != STREAMS_OK) return;
        io.Query(&request);
        StreamsDataMedia media;
        media.SetType64(StreamsDataMedia::Width, kWidth);
        media.SetType64(StreamsDataMedia::Height, kHeight);
        media.SetType64(StreamsDataMedia::VideoFormat, kV210);
        media.SetTypeTimeBase(StreamsDataMedia::FrameRate, kRate);
        node.Set(&request);
        node.Set(&media);
        node.SetConnection(&io, StreamsFile::Connection::Io);
        ok = node.Open() == STREAMS_OK;
    }
    bool Close() {
        const bool closed = node.Close() == STREAMS_OK;
        node.ClearConnection(StreamsFile::Connection::Io);
        return io.Close() == STREAMS_OK && closed && ok;
    }
};

bool WriteThroughNode(const std::string& path) {
    NodeOnFile file(path, true);
    bool ok = file.ok;
    for (int n = 0; ok && n < kFrames; ++n) {
        StreamsDataVideoImage& image = *Ring()[size_t(n % kRing)];
        image.SetType64(StreamsDataVideoImage::Frame, n);
        ok = file.node.Write(&image) == STREAMS_OK;
    }
    return file.Close() && ok;
}

// The file both readers read, written once by the node.
const std::string& ReadFile() {
    static const std::string path = [] {
        const std::string p = FileName("rawv", "read", "qovv");
        if (!WriteThroughNode(p)) std::fprintf(stderr, "could not write %s\n", p.c_str());
        return p;
    }();
    return path;
}

bool ReadThroughNode(const std::string& path) {
    NodeOnFile file(path, false);
    bool ok = file.ok;
    StreamsDataVideoImage image;
    for (int n = 0; ok && n < kFrames; ++n) {
        image.SetType64(StreamsDataVideoImage::Frame, n);
        ok = file.node.Read(&image) == STREAMS_OK;
    }
    return file.Close() && ok;
}

bool ReadPlain(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A picture block as the node's record holds one.
    StreamsDataVideoImage image;
    image.SetType64(StreamsDataVideoImage::Size, FrameBytes());
    bool ok = true;
    for (int n = 0; ok && n < kFrames; ++n) {
        uint8_t* p = image.GetPicture();
        size_t left = size_t(FrameBytes());
        off_t at = kDataOffset + off_t(n) * off_t(FrameBytes());
        while (ok && left > 0) {
            const ssize_t done = pread(fd, p, left, at);
            ok = done > 0;
            if (ok) {
                p += done;
                at += done;
                left -= size_t(done);
            }
        }
    }
    return close(fd) == 0 && ok;
}

template <bool (*Read)(const std::string&)>
void RunRead(benchmark::State& state) {
    const std::string& path = ReadFile();
    for (auto _ : state) {
        if (!Read(path)) state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * CaptureBytes());
}

void BM_PlainWrite_600_1080p_v210(benchmark::State& state) { RunWrite<WritePlain>(state, FileName("rawv", "plain", "qovv")); }
BENCHMARK(BM_PlainWrite_600_1080p_v210)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawVNodeWrite_600_1080p_v210(benchmark::State& state) { RunWrite<WriteThroughNode>(state, FileName("rawv", "node", "qovv")); }
BENCHMARK(BM_RawVNodeWrite_600_1080p_v210)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainPread_600_1080p_v210(benchmark::State& state) { RunRead<ReadPlain>(state); }
BENCHMARK(BM_PlainPread_600_1080p_v210)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawVNodeRead_600_1080p_v210(benchmark::State& state) { RunRead<ReadThroughNode>(state); }
BENCHMARK(BM_RawVNodeRead_600_1080p_v210)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintRatio(const MedianTimes& times, const char* what, const char* ours, const char* peer, const char* peerName) {
    const double node = times.Time(std::string(ours) + "/real_time");
    const double plain = times.Time(std::string(peer) + "/real_time");
    if (node > 0 && plain > 0) {
        std::printf("%s 600 frames of 1080p v210 (%lld bytes) on %s: raw video node %.1f ms, %s %.1f ms, "
                    "ratio %.3f (aim: at most 1.05)\n",
                    what, static_cast<long long>(CaptureBytes()), Folder().c_str(), node, peerName, plain,
                    node / plain);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The page cache is shared with everything else on the machine:
    // alternate repetitions and compare medians, unless the caller asks
    // otherwise.
    MedianTimes reporter;
    const bool ran = RunBenchmarks(argc, argv, 7, true, &reporter);
    unlink(ReadFile().c_str());
    if (!ran) return 1;
    PrintRatio(reporter, "Writing", "BM_RawVNodeWrite_600_1080p_v210", "BM_PlainWrite_600_1080p_v210", "write() loop");
    PrintRatio(reporter, "Reading", "BM_RawVNodeRead_600_1080p_v210", "BM_PlainPread_600_1080p_v210", "pread() loop");
    return 0;
}
