// The edit engine on the whole deck chain and the simulated VTR, judged
// frame by frame: the files a capture from tape wrote (read by ffmpeg),
// the deck's record log joined by time to what the card put on air.
#include "engine/engineedit.h"

#include "streams/core/messagebox.h"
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

#include <algorithm>
#include <functional>
#include <map>
#include <thread>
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

// The tape's content ids from the label in through out, as the frames the
// capture must hold.
std::vector<int64_t> TapeContent(EditRig& rig, const char* in, const char* out) {
    std::vector<int64_t> ids;
    const uint64_t first = rig.TapeIndex(in);
    const uint64_t last = rig.TapeIndex(out);
    for (uint64_t i = first; i <= last; ++i) ids.push_back(rig.vtr.Frame(i).content);
    return ids;
}

constexpr uint32_t kClipCode = 0x5000;
constexpr int kClipFrames = 12;

class EditChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("EditChain.") + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        folder = TestOutputFolder(name);
    }
    // A coded clip written, the rig opened for output with it, the settings
    // of the control type and one line of it (video and audio channel 1
    // armed) over tape 00:00:10;00 to 00:00:10;11.
    void OpenOutput(EditRig& rig, int type, StreamsDataEdit* settings, StreamsDataEdl* list) {
        const std::string clip = folder + "/source.mov";
        ASSERT_TRUE(WriteCodedClip(clip, 2, kClipFrames, kClipCode));
        ASSERT_TRUE(rig.Open(EditRigConfig(), true));
        ASSERT_TRUE(rig.OpenPlayback(clip));
        rig.FillSettings(settings, type, folder);
        SetLine(*list, 0, "00:00:10:00", "00:00:10:11", "source", "", 0x3);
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


// Tape in two seconds after midnight with five seconds of preroll: the deck
// waits on the day's last frame and rolls across midnight.
TEST_F(EditChainTest, CaptureFromTapeRightAfterMidnight) {
    EditRig rig;
    ASSERT_TRUE(rig.Open(EditRigConfig(), false));
    ASSERT_TRUE(rig.OpenCapture());
    StreamsDataEdit settings;
    rig.FillSettings(&settings, EngineEdit::kCaptureFromTape, folder);
    settings.SetType64(EditSetting::Preroll, 5);
    settings.SetType64(EditSetting::TapeTimecode, 1);
    StreamsDataEdl list;
    SetLine(list, 0, "00:00:02;00", "00:00:02;14", "midnight");
    ASSERT_TRUE(rig.Run(settings, list, {0}));
    EXPECT_EQ(rig.starter.Messages(), (std::vector<int64_t>{1, 2, 0}));
    EXPECT_EQ(rig.Entry(0), "Finished");
    // The cue went to 23:59:59;29.
    bool cued = false;
    for (const VtrLogEntry& e : rig.vtr.CommandLog()) {
        cued = cued || (e.received && e.bytes.size() >= 6 && e.bytes[0] == 0x24 && e.bytes[1] == 0x31 &&
                         (e.bytes[2] & 0x3F) == 0x29 && e.bytes[3] == 0x59 && e.bytes[4] == 0x59 &&
                         e.bytes[5] == 0x23);
    }
    EXPECT_TRUE(cued);
    const std::string path = folder + "/midnight.mov";
    EXPECT_EQ(FileFrameCodes(path), TapeContent(rig, "00:00:02;00", "00:00:02;14"));
    EXPECT_EQ(FileTimecode(path), int64_t(QOVTimeCode("00:00:02;00", rig.Rate()).GetCount()));
}

// What a tape frame holds after an edit: the clip frame that was on air at
// the edge it was written at.
struct WrittenFrame {
    uint64_t index;
    uint32_t tracks;
    VtrRecordMode mode;
    int64_t code;  // -1 when no frame went on air at that edge
};

std::vector<WrittenFrame> JoinRecordToAir(EditRig& rig) {
    std::map<int64_t, int64_t> onAir;
    for (const AirFrame& a : AirFramesOf(rig.card, 0)) onAir[a.time] = a.code;
    std::vector<WrittenFrame> written;
    for (const VtrRecordEntry& e : rig.vtr.RecordLog()) {
        const auto it = onAir.find(e.time);
        written.push_back(WrittenFrame{e.index, e.tracks, e.mode, it == onAir.end() ? -1 : it->second});
    }
    return written;
}

class EditToTapeTest : public EditChainTest, public ::testing::WithParamInterface<int> {};

TEST_P(EditToTapeTest, WritesTheClipOnTapeInThroughOutAndNothingElse) {
    const int type = GetParam();
    EditRig rig;
    StreamsDataEdit settings;
    StreamsDataEdl list;
    OpenOutput(rig, type, &settings, &list);
    ASSERT_TRUE(rig.Run(settings, list, {0}));
    EXPECT_EQ(rig.starter.Messages(), (std::vector<int64_t>{1, 2, 0}));
    EXPECT_EQ(rig.Entry(0), "Finished");

    const uint64_t in = rig.TapeIndex("00:00:10;00");
    const std::vector<WrittenFrame> written = JoinRecordToAir(rig);
    std::string seen;
    for (const WrittenFrame& w : written)
        seen += " " + std::to_string(int64_t(w.index - in)) + ":" + std::to_string(w.code - int64_t(kClipCode));
    ASSERT_EQ(written.size(), size_t(kClipFrames)) << "tape frame from in : clip frame" << seen;
    const uint32_t tracks = type == EngineEdit::kInsertEdit ? (kVtrVideo | 1u) : kVtrAllTracks;
    for (int k = 0; k < kClipFrames; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(written[k].index, in + k);
        EXPECT_EQ(written[k].code, int64_t(kClipCode) + k);
        EXPECT_EQ(written[k].tracks, tracks);
    }
}

INSTANTIATE_TEST_SUITE_P(Edits, EditToTapeTest, ::testing::Values(int(EngineEdit::kInsertEdit),
                                                                 int(EngineEdit::kAssembleEdit)),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == EngineEdit::kInsertEdit ? "Insert" : "Assemble";
                         });

TEST_F(EditChainTest, APreviewWritesNothingAndFinishes) {
    EditRig rig;
    StreamsDataEdit settings;
    StreamsDataEdl list;
    OpenOutput(rig, EngineEdit::kInsertEdit, &settings, &list);
    settings.SetType64(EditSetting::Preview, 1);
    ASSERT_TRUE(rig.Run(settings, list, {0}));
    EXPECT_EQ(rig.Entry(0), "Finished");
    EXPECT_EQ(rig.StatusText(), "Finished");
    EXPECT_TRUE(rig.vtr.RecordLog().empty());
}

TEST_F(EditChainTest, PrintToTapeRecordsTheWholeClipInOrder) {
    EditRig rig;
    StreamsDataEdit settings;
    StreamsDataEdl list;
    OpenOutput(rig, EngineEdit::kPrintToTape, &settings, &list);
    ASSERT_TRUE(rig.Run(settings, list, {0}));
    EXPECT_EQ(rig.starter.Messages(), (std::vector<int64_t>{1, 2, 0}));
    EXPECT_EQ(rig.Entry(0), "Finished");
    // The clip's frames, each once and in order, between what the card
    // showed before and after it.
    std::vector<int64_t> clipCodes;
    uint64_t lastIndex = 0;
    for (const WrittenFrame& w : JoinRecordToAir(rig)) {
        EXPECT_EQ(w.mode, VtrRecordMode::kCrashRecord);
        if (!clipCodes.empty()) {
            EXPECT_EQ(w.index, lastIndex + 1);
        }
        lastIndex = w.index;
        if (w.code >= kClipCode && w.code < kClipCode + kClipFrames &&
            (clipCodes.empty() || clipCodes.back() != w.code))
            clipCodes.push_back(w.code);
    }
    std::vector<int64_t> want;
    for (int k = 0; k < kClipFrames; ++k) want.push_back(kClipCode + k);
    EXPECT_EQ(clipCodes, want);
}


// A capture engine whose clip write stalls once, as a slow disk does.
class StallingCapture : public EngineCapture {
public:
    explicit StallingCapture(int64_t at, int ms) : m_at(at), m_ms(ms) {}
    int WriteFileFrame(StreamsDataFrame* frame) override {
        if (++m_writes == m_at) QOVTime::SleepMilliseconds(m_ms);
        return EngineCapture::WriteFileFrame(frame);
    }

private:
    int64_t m_at;
    int m_ms;
    int64_t m_writes = 0;
};

// One line that a fault ends; during, when given, runs once the edit engine
// reaches the state.
struct FaultRun {
    int type = EngineEdit::kCaptureFromTape;
    EngineEdit::RunState at = EngineEdit::kStateUndefined;
    std::function<void(EditRig&)> during;
    std::function<void(EditRig&)> before;
    EngineCapture* capture = nullptr;
    bool stopOnDrops = false;
    bool deckSilent = false;
    const char* out = "00:00:11:29";
};

// Waits until the deck's head has passed the label by frames.
void WaitHeadPast(EditRig& rig, const char* label, int64_t frames) {
    const int64_t index = int64_t(rig.TapeIndex(label));
    const int64_t end = QOVTime::GetCounterMilliseconds() + 20000;
    while (rig.vtr.HeadFrame() < index + frames && QOVTime::GetCounterMilliseconds() < end)
        QOVTime::SleepMilliseconds(2);
}

class EditFaultTest : public EditChainTest {
protected:
    // Runs the line and checks what every fault leaves: engine and deck
    // stopped, the deck's status polled again, the error as the entry and
    // the status text.
    void Run(const FaultRun& run, const std::string& error, std::vector<int64_t> messages = {1, 2, 0}) {
        const bool playout = run.type != EngineEdit::kCaptureFromTape;
        if (playout) {
            ASSERT_TRUE(WriteCodedClip(folder + "/source.mov", 2, 60, kClipCode));
        }
        ASSERT_TRUE(rig.Open(EditRigConfig(), playout));
        if (playout) {
            ASSERT_TRUE(rig.OpenPlayback(folder + "/source.mov"));
        } else {
            ASSERT_TRUE(rig.OpenCapture(run.capture));
        }
        StreamsDataEdit settings;
        rig.FillSettings(&settings, run.type, folder);
        settings.SetType64(EditSetting::TapeTimecode, 1);
        settings.SetType64(EditSetting::StopOnDrops, run.stopOnDrops ? 1 : 0);
        StreamsDataEdl list;
        SetLine(list, 0, "00:00:10:00", run.out, playout ? "source" : "take", "", 0x3);
        if (run.before) run.before(rig);
        std::thread watcher;
        if (run.during) {
            watcher = std::thread([&] {
                const int64_t end = QOVTime::GetCounterMilliseconds() + 30000;
                while (rig.edit.GetState() != run.at && !rig.starter.Ended() &&
                       QOVTime::GetCounterMilliseconds() < end)
                    QOVTime::SleepMilliseconds(2);
                if (rig.edit.GetState() == run.at) run.during(rig);
            });
        }
        const bool ended = rig.Run(settings, list, {0});
        if (watcher.joinable()) watcher.join();
        ASSERT_TRUE(ended);
        EXPECT_EQ(rig.starter.Messages(), messages);
        EXPECT_EQ(rig.StatusText(), error);
        if (messages.size() > 2) {
            EXPECT_EQ(rig.Entry(0), error);
        }

        StreamsDataFrameworkStatus status;
        StreamsLib* engine = playout ? static_cast<StreamsLib*>(rig.playback.get()) : rig.capture.get();
        engine->Query(&status);
        const int64_t state = status.GetType64(StreamsDataFrameworkStatus::State);
        EXPECT_NE(state, kEngineStateRunning);
        EXPECT_NE(state, kEngineStateRecording);
        // A deck that does not listen cannot be stopped.
        if (!run.deckSilent) {
            const VtrState deck = rig.vtr.State();
            EXPECT_TRUE(deck == VtrState::kStopped || deck == VtrState::kStill || deck == VtrState::kNoTape ||
                        deck == VtrState::kEjecting)
                << VtrStateName(deck);
        }
        // The status-polling node asks the deck again on its own.
        rig.vtr.SetSilent(false);
        const size_t before = rig.vtr.CommandLog().size();
        const int64_t end = QOVTime::GetCounterMilliseconds() + 3000;
        while (rig.vtr.CommandLog().size() == before && QOVTime::GetCounterMilliseconds() < end)
            QOVTime::SleepMilliseconds(10);
        EXPECT_GT(rig.vtr.CommandLog().size(), before) << "the deck's polling did not resume";
    }

    EditRig rig;
};

TEST_F(EditFaultTest, ANakToTheCueEndsTheLine) {
    FaultRun run;
    run.before = [](EditRig& r) { r.vtr.NakNext(VtrMatch{0x24, 0x31}, 0x01, 2); };
    const int64_t start = QOVTime::GetCounterMilliseconds();
    Run(run, "Connection failure");
    // At once: not after a watch of a deck that never moves.
    EXPECT_LT(QOVTime::GetCounterMilliseconds() - start, 4000);
}

// A deck that parks off its target has not arrived, even though it passed
// the target on its way.
TEST_F(EditFaultTest, ACueThatParksOffItsTargetIsASeekFailure) {
    FaultRun run;
    run.before = [](EditRig& r) {
        VtrOptions options = r.vtr.Options();
        options.cueOffset = 20;
        r.vtr.SetOptions(options);
    };
    Run(run, "Seek failure");
    for (const VtrLogEntry& e : rig.vtr.CommandLog())
        EXPECT_FALSE(e.received && e.bytes.size() >= 2 && e.bytes[0] == 0x20 && e.bytes[1] == 0x01)
            << "the deck was told to play";
}

TEST_F(EditFaultTest, ADeckThatGoesSilentMidCaptureLeavesAWholeFile) {
    FaultRun run;
    run.at = EngineEdit::kStateCapturingTape;
    run.deckSilent = true;
    run.during = [](EditRig& r) {
        WaitHeadPast(r, "00:00:10;00", 15);
        r.vtr.SetSilent(true);
    };
    Run(run, "Connection failure");
    const std::vector<int64_t> codes = FileFrameCodes(folder + "/take.mov");
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), int64_t(rig.vtr.Frame(rig.TapeIndex("00:00:10;00")).content));
    EXPECT_EQ(CodeGaps(codes), 0);
    for (size_t k = 1; k < codes.size(); ++k) EXPECT_EQ(codes[k], codes[k - 1] + 1);
}

TEST_F(EditFaultTest, ATapeEjectedMidEditEndsWithTheDecksStatus) {
    FaultRun run;
    run.type = EngineEdit::kInsertEdit;
    run.at = EngineEdit::kStateEditing;
    run.during = [](EditRig& r) {
        WaitHeadPast(r, "00:00:10;00", 10);
        r.vtr.Eject();
    };
    Run(run, "Device tape out");
}

TEST_F(EditFaultTest, ADeckLeftInLocalIsAskedAboutAndCancelEndsTheRun) {
    std::vector<std::string> asked;
    StreamsSetMessageBoxHook([&asked](int, const char* caption, const char* text, intptr_t) {
        asked.push_back(std::string(caption) + ": " + text);
        return int(kMessageBoxAnswerCancel);
    });
    FaultRun run;
    // Switched just before the run: the question must not rely on the
    // status the last poll left.
    run.before = [](EditRig& r) { r.vtr.SetLocal(true); };
    Run(run, "Error Device offline", {1, 4});
    StreamsSetMessageBoxHook(nullptr);
    EXPECT_EQ(asked, (std::vector<std::string>{"Device Notification: Device is local"}));
}

TEST_F(EditFaultTest, DroppedFramesStopTheCaptureOnceWhatCameAfterThemIsWritten) {
    FaultRun run;
    // A write that waits 1.6 s: more frames come meanwhile than the card's
    // ring and the engine's pools hold.
    run.capture = new StallingCapture(10, 1600);
    run.stopOnDrops = true;
    run.out = "00:00:15:29";
    Run(run, "Dropped frames");
    StreamsDataFrameworkStatus status;
    rig.capture->Query(&status);
    const int64_t drops = status.GetType64(StreamsDataFrameworkStatus::Drops);
    EXPECT_GT(drops, 0);
    // The file runs from tape in across the gap the drops left, to frames
    // the card captured after it: its gaps are the drops counted.
    const std::vector<int64_t> codes = FileFrameCodes(folder + "/take.mov");
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), int64_t(rig.vtr.Frame(rig.TapeIndex("00:00:10;00")).content));
    EXPECT_EQ(CodeGaps(codes), drops);
    EXPECT_EQ(int64_t(codes.size()), status.GetType64(StreamsDataFrameworkStatus::FramesWritten));
    // Stopped soon after the stall (which ends near 00:00:11;28), not at
    // the end of the line.
    EXPECT_LT(codes.back(), int64_t(rig.vtr.Frame(rig.TapeIndex("00:00:13;15")).content));
}

}  // namespace
