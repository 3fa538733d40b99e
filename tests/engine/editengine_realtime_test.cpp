// Twenty captures from tape and twenty insert edits at 1080i29.97, each
// line at another VTR reply latency (0 to 9 ms): every one must be 0 frames
// off. The prediction's miss (predicted edge of tape in less the deck's true
// edge) is printed per line and as a distribution.
#include "engine/engineedit.h"

#include "tests/engine/support/capturesimrig.h"
#include "tests/engine/support/editrig.h"
#include "tests/engine/support/playbackrig.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kLines = 20;
constexpr int kFrames = 10;
constexpr int kFormat = 17;  // 1080i29.97
// Frame k of the source clip carries the code 0x7000 + k, so a code read off the air tells which
// clip frame was showing.
constexpr uint32_t kClipCode = 0x7000;

// Drop-frame labels of the first minute, where every label exists.
std::string Label(int seconds, int frames) {
    // The minutes come from whole seconds and the hour stays 00. The last line of these lists
    // starts at second 44, which gives "00:00:44;00", so no label reaches minute 1, where drop
    // frame begins to skip.
    char text[32];
    std::snprintf(text, sizeof text, "00:%02d:%02d;%02d", seconds / 60, seconds % 60, frames);
    return text;
}

// A capture engine that notes when the first frame of each recording began.
class TimingCapture : public EngineCapture {
public:
    // Picks the image numbered 0 out of each recording and keeps its capture time, so firstEdges
    // holds one entry per recording, in the order they began. The guard ends with the block, so
    // the base class writes the frame without the lock held.
    int WriteFileFrame(StreamsDataFrame* frame) override {
        auto* image = dynamic_cast<StreamsDataVideoImage*>(frame->FindData("StreamsDataVideoImage", 0));
        if (image && image->GetType64(StreamsDataVideoImage::Frame) == 0) {
            std::lock_guard<std::mutex> guard(lock);
            firstEdges.push_back(image->GetType64(StreamsDataVideoImage::CaptureTime));
        }
        return EngineCapture::WriteFileFrame(frame);
    }
    std::mutex lock;
    std::vector<int64_t> firstEdges;  // microseconds
};

// Takes the list by value, because sorting would otherwise break the caller's order by line. For
// an even count the median is the upper of the two middle values: with 20 misses it is index 10,
// the eleventh.
void PrintDistribution(const char* what, std::vector<int64_t> misses) {
    // Keeps front() and the division by the count away from an empty list.
    if (misses.empty()) return;
    std::sort(misses.begin(), misses.end());
    double sum = 0;
    for (int64_t m : misses) sum += double(m);
    std::printf("%s: predicted minus true edge (us): min %lld, median %lld, max %lld, mean %.0f over %zu lines\n",
                what, (long long)misses.front(), (long long)misses[misses.size() / 2], (long long)misses.back(),
                sum / double(misses.size()), misses.size());
}

void FillLines(StreamsDataEdl* list, std::vector<int64_t>* order) {
    for (int i = 0; i < kLines; ++i) {
        const int second = 6 + 2 * i;
        list->SetTypePathN(StreamsDataEdl::MediaStart, StreamsPath(Label(second, 0).c_str()), i);
        list->SetTypePathN(StreamsDataEdl::MediaEnd, StreamsPath(Label(second, kFrames - 1).c_str()), i);
        list->SetType64N(StreamsDataEdl::Tracks, 0x3, i);
        order->push_back(i);
    }
}

TEST(EditRealtime, TwentyCapturesFromTapeAtLatenciesOf0To9MsAreFrameExact) {
    const std::string folder = TestOutputFolder("EditRealtime.Captures");
    EditRig rig;
    EditRigConfig config;
    config.videoFormat = kFormat;
    config.replyLatencyNs = 0;
    ASSERT_TRUE(rig.Open(config, false));
    auto* capture = new TimingCapture;
    ASSERT_TRUE(rig.OpenCapture(capture));
    StreamsDataEdit settings;
    rig.FillSettings(&settings, EngineEdit::kCaptureFromTape, folder);
    StreamsDataEdl list;
    std::vector<int64_t> order;
    FillLines(&list, &order);
    std::vector<int64_t> predicted;
    rig.starter.onMessage = [&](int64_t message) {
        if (message != EngineEdit::kMessageNextLine) return;
        predicted.push_back(rig.edit.GetPredictedEdge());
        rig.vtr.SetReplyLatency(int64_t(predicted.size() % 10) * 1000000);
    };
    ASSERT_TRUE(rig.Run(settings, list, order, 300000));
    ASSERT_EQ(predicted.size(), size_t(kLines));
    std::vector<int64_t> misses;
    for (int i = 0; i < kLines; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rig.Entry(i), "Finished");
        const int second = 6 + 2 * i;
        // The lines have no clip name, so each file is named after its line index.
        const std::vector<int64_t> codes = FileFrameCodes(folder + "/" + std::to_string(i) + ".mov");
        std::vector<int64_t> want;
        for (int k = 0; k < kFrames; ++k)
            want.push_back(rig.vtr.Frame(rig.TapeIndex(Label(second, 0).c_str()) + uint64_t(k)).content);
        EXPECT_EQ(codes, want) << "latency " << i % 10 << " ms";
        std::lock_guard<std::mutex> guard(capture->lock);
        // Recordings pair with lines by position. A line that recorded nothing leaves firstEdges
        // short, and this check keeps the index in range.
        if (size_t(i) < capture->firstEdges.size()) {
            misses.push_back(predicted[size_t(i)] - capture->firstEdges[size_t(i)]);
            std::printf("capture %2d latency %d ms: %+lld us\n", i, i % 10, (long long)misses.back());
        }
    }
    PrintDistribution("captures", misses);
}

TEST(EditRealtime, TwentyInsertEditsAtLatenciesOf0To9MsAreFrameExact) {
    const std::string folder = TestOutputFolder("EditRealtime.Inserts");
    const std::string clip = folder + "/source.mov";
    ASSERT_TRUE(WriteCodedClip(clip, kFormat, kFrames, kClipCode));
    EditRig rig;
    EditRigConfig config;
    config.videoFormat = kFormat;
    config.replyLatencyNs = 0;
    // The last frames on air, kept with their pictures: a line's edit is
    // judged as soon as it ended.
    config.keepFrames = 32;
    ASSERT_TRUE(rig.Open(config, true));
    ASSERT_TRUE(rig.OpenPlayback(clip));
    StreamsDataEdit settings;
    rig.FillSettings(&settings, EngineEdit::kInsertEdit, folder);
    StreamsDataEdl list;
    std::vector<int64_t> order;
    FillLines(&list, &order);
    // Each line plays the same clip, so each is expected to put the codes 0x7000 to 0x7009 on
    // tape.
    for (int i = 0; i < kLines; ++i) list.SetTypePathN(StreamsDataEdl::ClipName, StreamsPath("source"), i);

    std::vector<int64_t> predicted;
    std::map<int64_t, int64_t> onAir;  // edge time (ns) to the clip code on air
    rig.starter.onMessage = [&](int64_t message) {
        if (message != EngineEdit::kMessageNextLine) return;
        predicted.push_back(rig.edit.GetPredictedEdge());
        // The card keeps only 32 frames, so they are gathered at the end of each line, before the
        // next one pushes them out. Frames seen twice fall on the same time key and do no harm.
        for (const AirFrame& a : AirFramesOf(rig.card, 0)) onAir[a.time] = a.code;
        rig.vtr.SetReplyLatency(int64_t(predicted.size() % 10) * 1000000);
    };
    ASSERT_TRUE(rig.Run(settings, list, order, 300000));
    ASSERT_EQ(predicted.size(), size_t(kLines));

    // Keyed by tape index, so a frame recorded twice counts once, with its last entry. Twenty
    // lines of ten frames must leave exactly 200 keys.
    std::map<uint64_t, VtrRecordEntry> written;
    for (const VtrRecordEntry& e : rig.vtr.RecordLog()) written[e.index] = e;
    EXPECT_EQ(written.size(), size_t(kLines * kFrames)) << "frames written outside the lines";
    std::vector<int64_t> misses;
    for (int i = 0; i < kLines; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rig.Entry(i), "Finished");
        const uint64_t in = rig.TapeIndex(Label(6 + 2 * i, 0).c_str());
        for (int k = 0; k < kFrames; ++k) {
            const auto it = written.find(in + uint64_t(k));
            if (it == written.end()) {
                ADD_FAILURE() << "latency " << i % 10 << " ms, tape frame " << k << " not written";
                continue;
            }
            // An exact match in nanoseconds: the picture has to be on air at the very edge at
            // which the deck recorded the frame.
            const auto air = onAir.find(it->second.time);
            if (air == onAir.end()) {
                ADD_FAILURE() << "latency " << i % 10 << " ms, tape frame " << k << ": nothing on air at its edge";
                continue;
            }
            EXPECT_EQ(air->second, int64_t(kClipCode) + k) << "latency " << i % 10 << " ms, tape frame " << k;
        }
        const auto first = written.find(in);
        // The missing frame has already been reported in the loop above, and there is no true edge
        // to compare with.
        if (first == written.end()) continue;
        // The deck's log is in nanoseconds and the prediction in microseconds.
        misses.push_back(predicted[size_t(i)] - first->second.time / 1000);
        std::printf("insert %2d latency %d ms: %+lld us\n", i, i % 10, (long long)misses.back());
    }
    PrintDistribution("inserts", misses);
}

}  // namespace
