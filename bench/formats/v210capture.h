// What the file-node benchmarks share: a capture of 600 frames of 1080p
// "v210" handed in from a ring of 8 pictures, as a card's frame ring would
// hand them, the plain write() loop that is their peer, and where their
// files go (tmpfs when there is one).
#pragma once

#include "streams/records/datavideoimage.h"
#include "system/qovtime.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace v210capture {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 600;
constexpr int kRing = 8;
extern const QOVTimeBase kRate;
extern const uint32_t kV210;

// /dev/shm when it can be written, else /tmp.
std::string Folder();
// A file in Folder() named after the benchmark, the side and this process.
std::string FileName(const char* bench, const char* what, const char* extension);

int64_t FrameBytes();
int64_t CaptureBytes();
// The pictures of the ring, each a frame record that owns its bytes.
std::vector<std::unique_ptr<StreamsDataVideoImage>>& Ring();

// The capture's pictures with write() in a loop into a new file.
bool WritePlain(const std::string& path);

// One capture by Write an iteration; the file is removed between them,
// outside the timing.
template <bool (*Write)(const std::string&)>
void RunWrite(benchmark::State& state, const std::string& path) {
    Ring();
    for (auto _ : state) {
        if (!Write(path)) state.SkipWithError("write failed");
        state.PauseTiming();
        unlink(path.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * CaptureBytes());
}

}  // namespace v210capture
