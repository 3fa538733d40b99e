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

#include "bench/formats/v210capture.h"
#include "bench/support/benchrun.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

using namespace v210capture;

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

void BM_PlainWrite_600_1080p_v210(benchmark::State& state) {
    RunWrite<WritePlain>(state, FileName("movwrite", "plain", "mov"));
}
BENCHMARK(BM_PlainWrite_600_1080p_v210)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MovNode_600_1080p_v210(benchmark::State& state) {
    RunWrite<WriteThroughNode>(state, FileName("movwrite", "node", "mov"));
}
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
