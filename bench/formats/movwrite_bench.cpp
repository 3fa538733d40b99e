// Writing a capture of 600 frames of 1080p "v210" through the MOV node (file
// I/O node at its Io connection, as the clip connects it) to tmpfs, beside a
// plain write() loop of the same buffers into a file of its own. The node
// adds its tables and the "moov" at the end; the frames themselves should
// cost what the bytes cost: aim within 5 % of the plain loop.
#include "formats/streamsfilemov.h"
#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "streams/records/datavideoimage.h"
#include "streams/io/iofile.h"

#include "bench/support/benchrun.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 600;
// Distinct pictures handed in turn, as a card's frame ring would.
constexpr int kRing = 8;
const QOVTimeBase kRate(30000, 1001);

std::string Folder() { return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp"; }

std::string FileName(const char* what) {
    return Folder() + "/merrow-bench-movwrite-" + what + "-" + std::to_string(getpid()) + ".mov";
}

// The pictures of the ring, each a frame record that owns its bytes.
std::vector<std::unique_ptr<StreamsDataVideoImage>>& Ring() {
    static std::vector<std::unique_ptr<StreamsDataVideoImage>> ring;
    if (ring.empty()) {
        const StreamsFourcc v210(StreamsFourccCode("v210"));
        const int rowBytes = v210.GetRowBytes(kWidth);
        for (int i = 0; i < kRing; ++i) {
            std::unique_ptr<StreamsDataVideoImage> image(new StreamsDataVideoImage);
            image->SetType64(StreamsDataVideoImage::Width, kWidth);
            image->SetType64(StreamsDataVideoImage::Height, kHeight);
            image->SetType64(StreamsDataVideoImage::PixelFormat, StreamsFourccCode("v210"));
            image->SetType64(StreamsDataVideoImage::RowBytes, rowBytes);
            image->SetTypeTimeBase(StreamsDataVideoImage::FrameRate, kRate);
            image->SetType64(StreamsDataVideoImage::Size, int64_t(rowBytes) * kHeight);
            std::memset(image->GetPicture(), 0x40 + i, size_t(image->GetPictureSize()));
            ring.push_back(std::move(image));
        }
    }
    return ring;
}

int64_t CaptureBytes() { return int64_t(kFrames) * Ring()[0]->GetPictureSize(); }

// One capture through the node; false when any step failed.
bool WriteThroughNode(const std::string& path) {
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(StreamsDataFile::Write, 1);
    StreamsIoFile io;
    if (io.Set(&request) != STREAMS_OK || io.Open() != STREAMS_OK) return false;
    StreamsFileMov mov;
    StreamsDataMedia media;
    media.SetType64(StreamsDataMedia::Width, kWidth);
    media.SetType64(StreamsDataMedia::Height, kHeight);
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, kRate);
    mov.Set(&request);
    mov.Set(&media);
    mov.SetConnection(&io, StreamsFile::Connection::Io);
    bool ok = mov.Open() == STREAMS_OK;
    for (int n = 0; ok && n < kFrames; ++n) {
        StreamsDataVideoImage& image = *Ring()[size_t(n % kRing)];
        image.SetType64(StreamsDataVideoImage::Frame, n);
        ok = mov.Write(&image) == STREAMS_OK;
    }
    ok = mov.Close() == STREAMS_OK && ok;
    mov.ClearConnection(StreamsFile::Connection::Io);
    return io.Close() == STREAMS_OK && ok;
}

// The same pictures with write() in a loop.
bool WritePlain(const std::string& path) {
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (int n = 0; ok && n < kFrames; ++n) {
        const StreamsDataVideoImage& image = *Ring()[size_t(n % kRing)];
        const uint8_t* p = image.GetPicture();
        size_t left = size_t(image.GetPictureSize());
        while (ok && left > 0) {
            const ssize_t done = write(fd, p, left);
            ok = done > 0;
            if (ok) {
                p += done;
                left -= size_t(done);
            }
        }
    }
    return close(fd) == 0 && ok;
}

template <bool (*Write)(const std::string&)>
void RunCapture(benchmark::State& state, const char* what) {
    const std::string path = FileName(what);
    Ring();
    for (auto _ : state) {
        if (!Write(path)) state.SkipWithError("write failed");
        // Freeing the file's pages is not part of the capture.
        state.PauseTiming();
        unlink(path.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * CaptureBytes());
}

void BM_PlainWrite_600_1080p_v210(benchmark::State& state) { RunCapture<WritePlain>(state, "plain"); }
BENCHMARK(BM_PlainWrite_600_1080p_v210)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MovNode_600_1080p_v210(benchmark::State& state) { RunCapture<WriteThroughNode>(state, "node"); }
BENCHMARK(BM_MovNode_600_1080p_v210)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The page cache is shared with everything else on the machine:
    // alternate repetitions of the two and compare medians, unless the
    // caller asks otherwise.
    MedianTimes reporter;
    if (!RunBenchmarks(argc, argv, 7, true, &reporter)) return 1;
    const double ours = reporter.Time("BM_MovNode_600_1080p_v210/real_time");
    const double peer = reporter.Time("BM_PlainWrite_600_1080p_v210/real_time");
    if (ours > 0 && peer > 0) {
        std::printf("600 frames of 1080p v210 (%lld bytes) to %s: MOV node %.1f ms, write() loop %.1f ms, "
                    "ratio %.3f (aim: at most 1.05)\n",
                    static_cast<long long>(CaptureBytes()), Folder().c_str(), ours, peer,
                    ours / peer);
    }
    return 0;
}
