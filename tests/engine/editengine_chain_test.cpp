// The edit engine on the whole deck chain and the simulated VTR, judged
// frame by frame: the files a capture from tape wrote (read by ffmpeg),
// the deck's record log joined by time to what the card put on air.
#include "engine/engineedit.h"

#include "streams/records/datacontrol.h"
#include "streams/records/dataframeworkstatus.h"
#include "system/timecode.h"
#include "tests/engine/support/capturefakes.h"
#include "tests/engine/support/capturesimrig.h"
#include "tests/engine/support/editrig.h"
#include "tests/engine/support/playbackrig.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/timecode.h>
}

#include <map>
#include <string>
#include <vector>

namespace {

void SetLine(StreamsDataEdl& list, int line, const char* in, const char* out, const char* name,
             const char* folder = "", int64_t tracks = 0x7) {
    list.SetTypePathN(StreamsDataEdl::MediaStart, StreamsPath(in), line);
    list.SetTypePathN(StreamsDataEdl::MediaEnd, StreamsPath(out), line);
    list.SetTypePathN(StreamsDataEdl::ClipName, StreamsPath(name), line);
    list.SetTypePathN(StreamsDataEdl::Text17, StreamsPath(folder), line);
    list.SetType64N(StreamsDataEdl::Tracks, tracks, line);
}

// The MOV's start timecode as a frame count at 30000/1001, read by
// libavutil from ffprobe's tag; -1 when there is none.
int64_t FileTimecode(const std::string& path) {
    for (const ProbeSection& s : ProbeSections(Ffprobe(path, {"-show_streams"}), "STREAM")) {
        const std::string text = s.Get("TAG:timecode");
        if (text.empty()) continue;
        AVTimecode tc;
        if (av_timecode_init_from_string(&tc, AVRational{30000, 1001}, text.c_str(), nullptr) < 0) return -1;
        return tc.start;
    }
    return -1;
}

// The tape's content ids from the label in through out, as the frames the
// capture must hold.
std::vector<int64_t> TapeContent(EditRig& rig, const char* in, const char* out) {
    std::vector<int64_t> ids;
    const uint64_t first = rig.TapeIndex(in);
    const uint64_t last = rig.TapeIndex(out);
    for (uint64_t i = first; i <= last; ++i) ids.push_back(rig.vtr.Frame(i).content);
    return ids;
}

class EditChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("EditChain.") + info->name();
        folder = TestOutputFolder(name);
    }
    std::string folder;
};

TEST_F(EditChainTest, CaptureFromTapeInBatchStyleTakesTapeInThroughOut) {
    for (bool tapeTimecode : {true, false}) {
        SCOPED_TRACE(tapeTimecode ? "timecode from the edit" : "timecode from the tape");
        const std::string where = folder + (tapeTimecode ? "/edit" : "/tape");
        EditRig rig;
        ASSERT_TRUE(rig.Open(EditRigConfig(), false));
        ASSERT_TRUE(rig.OpenCapture());
        StreamsDataEdit settings;
        rig.FillSettings(&settings, EngineEdit::kCaptureFromTape, where);
        settings.SetType64(EditSetting::TapeTimecode, tapeTimecode ? 1 : 0);
        settings.SetType64(EditSetting::SkipDisabled, 1);
        settings.SetType64N(EditSetting::Enabled, 1, 0);
        settings.SetType64N(EditSetting::Enabled, 0, 1);
        settings.SetType64N(EditSetting::Enabled, 1, 2);
        StreamsDataEdl list;
        SetLine(list, 0, "00:00:10;00", "00:00:10;14", "dropframe");
        SetLine(list, 1, "00:00:20:00", "00:00:20:09", "skipped");
        SetLine(list, 2, "00:00:30:00", "00:00:30:11", "", "");
        ASSERT_TRUE(rig.Run(settings, list, {0, 1, 2}));
        EXPECT_EQ(rig.starter.Messages(), (std::vector<int64_t>{1, 2, 2, 2, 0}));
        EXPECT_EQ(rig.Entry(0), "Finished");
        EXPECT_EQ(rig.Entry(1), "skipping to next line");
        EXPECT_EQ(rig.Entry(2), "Finished");

        struct Expect {
            std::string path;
            const char* in;
            const char* out;
        } const files[] = {{where + "/dropframe.mov", "00:00:10;00", "00:00:10;14"},
                           {where + "/2.mov", "00:00:30;00", "00:00:30;11"}};
        for (const Expect& e : files) {
            SCOPED_TRACE(e.path);
            const std::vector<int64_t> codes = FileFrameCodes(e.path);
            EXPECT_EQ(codes, TapeContent(rig, e.in, e.out));
            EXPECT_EQ(FileTimecode(e.path), int64_t(QOVTimeCode(e.in, rig.Rate()).GetCount()));
        }
    }
}

}  // namespace
