// The edit engine against a deck and an engine that stand in for the real
// chain: line times, the cue before midnight, the prediction of tape in, the
// order in which a line ends, its faults and cancels in every state.
#include "engine/engineedit.h"

#include "streams/core/messagebox.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataframework.h"
#include "system/timecode.h"
#include "tests/engine/support/editfakes.h"
#include "tests/engine/support/playbackrig.h"
#include "tests/support/fakefilenode.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/timecode.h>
}

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

const QOVTimeBase k25(25, 1);

// Turns a label into its frame count from midnight, at 25 frames a second unless told otherwise:
// "01:00:10:00" is 3610 * 25 = 90250.
int64_t Tc(const char* text, const QOVTimeBase& rate = k25) { return int64_t(QOVTimeCode(text, rate).GetCount()); }

// Writes each text field even when it is empty, so a line that is set again keeps nothing of its
// earlier texts. The drop-frame flag is not touched; tests that need it set it afterwards.
void SetLine(StreamsDataEdl& list, int line, const char* in, const char* out, const char* duration = "",
             const char* name = "", const char* folder = "") {
    list.SetTypePathN(StreamsDataEdl::MediaStart, StreamsPath(in), line);
    list.SetTypePathN(StreamsDataEdl::MediaEnd, StreamsPath(out), line);
    list.SetTypePathN(StreamsDataEdl::Duration, StreamsPath(duration), line);
    list.SetTypePathN(StreamsDataEdl::ClipName, StreamsPath(name), line);
    list.SetTypePathN(StreamsDataEdl::Text17, StreamsPath(folder), line);
    list.SetType64N(StreamsDataEdl::Tracks, 0x7, line);
}

// The duration counts both end points, so 00 to 09 is 10 frames. Across midnight, 23:59:59:20 to
// 00:00:00:04 is five frames up to the end of the day and five after it.
TEST(EditLine, TimesAreInclusiveAndFollowTheDuration) {
    struct Case {
        const char* in;
        const char* out;
        const char* duration;
        const char* wantOut;
        int64_t wantFrames;
    } const cases[] = {
        {"01:00:00:00", "01:00:00:09", "", "01:00:00:09", 10},
        // A duration shorter than the points counts for nothing.
        {"01:00:00:00", "01:00:00:09", "00:00:00:05", "01:00:00:09", 10},
        // A longer one ends duration - 1 frames after tape in.
        {"01:00:00:00", "01:00:00:09", "00:00:01:00", "01:00:00:24", 25},
        {"01:00:00:00", "", "00:00:00:10", "01:00:00:09", 10},
        {"01:00:00:00", "", "", "01:00:00:00", 1},
        // Across midnight.
        {"23:59:59:20", "00:00:00:04", "", "00:00:00:04", 10},
        {"23:59:59:20", "", "00:00:00:10", "00:00:00:04", 10},
    };
    for (const Case& c : cases) {
        StreamsDataEdl list;
        SetLine(list, 0, c.in, c.out, c.duration);
        EditLineTimes times;
        ASSERT_TRUE(ReadEditLineTimes(list, 0, k25, &times)) << c.in;
        EXPECT_EQ(times.in, Tc(c.in)) << c.in << " " << c.out;
        EXPECT_EQ(times.out, Tc(c.wantOut)) << c.in << " " << c.out << " " << c.duration;
        EXPECT_EQ(times.duration, c.wantFrames) << c.in << " " << c.out << " " << c.duration;
    }
    StreamsDataEdl empty;
    // Without a tape in there is no line, even though the out is valid.
    SetLine(empty, 0, "", "01:00:00:00");
    EditLineTimes times;
    EXPECT_FALSE(ReadEditLineTimes(empty, 0, k25, &times));
}

TEST(EditLine, DropFrameFollowsTheTapeInText) {
    const QOVTimeBase ntsc(30000, 1001);
    StreamsDataEdl list;
    SetLine(list, 0, "00:00:59;28", "00:01:00;03");
    EditLineTimes times;
    ASSERT_TRUE(ReadEditLineTimes(list, 0, ntsc, &times));
    EXPECT_TRUE(times.dropFrame);
    // ;00 and ;01 of minute 1 do not exist: 28, 29, ;02, ;03.
    EXPECT_EQ(times.duration, 4);
}

// A list that says drop frame on its frame-code line writes its labels with
// ":"; the event carries the drop frame, and the line counts those labels
// as libavutil does, as it counts labels written with ";".
TEST(EditLine, DropFrameFromTheEventCountsAsLibavutilDoes) {
    // Runs each pair of labels at both drop-frame rates and in both spellings, and holds the
    // result against libavutil's own frame numbers.
    const struct {
        QOVTimeBase rate;
        AVRational av;
    } rates[] = {{QOVTimeBase(30000, 1001), {30000, 1001}}, {QOVTimeBase(60000, 1001), {60000, 1001}}};
    // Frame 04 is the first label of minute 1 that exists at both rates, since 60000/1001 skips 00
    // to 03 there. Minute 10 skips nothing, so its frame 02 is valid. The last pair crosses
    // midnight.
    const struct {
        const char* in;
        const char* out;
    } lines[] = {
        {"00:00:59:28", "00:01:00:04"},
        {"00:09:59:20", "00:10:00:02"},
        {"01:00:00:00", "01:10:00:00"},
        {"23:59:58:00", "00:00:01:02"},
    };
    for (const auto& r : rates) {
        for (const auto& l : lines) {
            for (const bool flagged : {true, false}) {
                std::string in = l.in;
                std::string out = l.out;
                // Character 8 is the separator before the frames.
                if (!flagged) in[8] = out[8] = ';';
                SCOPED_TRACE(in + " - " + out + " at " + std::to_string(r.av.num));
                StreamsDataEdl list;
                SetLine(list, 0, in.c_str(), out.c_str());
                if (flagged) list.SetType64N(StreamsDataEdl::DropFrame, 1, 0);
                EditLineTimes times;
                ASSERT_TRUE(ReadEditLineTimes(list, 0, r.rate, &times));
                EXPECT_TRUE(times.dropFrame);
                AVTimecode avIn = {};
                AVTimecode avOut = {};
                // libavutil reads drop frame from the separator alone, so its strings need the ";"
                // even where the list was given ":" and the flag.
                in[8] = out[8] = ';';
                ASSERT_EQ(av_timecode_init_from_string(&avIn, r.av, in.c_str(), nullptr), 0);
                ASSERT_EQ(av_timecode_init_from_string(&avOut, r.av, out.c_str(), nullptr), 0);
                const int64_t day = EditDayFrames(r.rate, true);
                EXPECT_EQ(times.in, avIn.start);
                EXPECT_EQ(times.out, avOut.start);
                // For the last pair at 30000/1001 the in is 2589348, the out is 32 and the day has
                // 2589408 frames: the difference wraps to 92, and the inclusive end makes it 93.
                EXPECT_EQ(times.duration, EditWrapDay(avOut.start - avIn.start, day) + 1);
            }
        }
    }
}

// Times that name no frame, or an out behind the in, make no line: above
// all, an empty event's out made inclusive (one frame before its in) never
// becomes a day-long line across midnight.
TEST(EditLine, NoLineFromTimesThatNameNoFrameOrEndBeforeTheyStart) {
    // An out one frame before the in, wrapped over the day and made inclusive, would come to 25 *
    // 86400 = 2160000 frames. Such a line must be refused, while the short lines across midnight
    // in the tests above stay valid.
    const QOVTimeBase ntsc(30000, 1001);
    const struct {
        const char* why;
        const char* in;
        const char* out;
        bool dropFrame;
        QOVTimeBase rate;
    } cases[] = {
        {"an empty event's out made inclusive", "01:00:04:14", "01:00:04:13", false, k25},
        {"an out behind the in", "01:00:04:14", "01:00:00:00", false, k25},
        {"a label drop frame skips, the event flagged", "01:01:00:00", "01:01:05:00", true, ntsc},
        {"a label drop frame skips, written with ;", "01:01:00;01", "01:01:05;00", false, ntsc},
        {"an out label drop frame skips", "01:00:50;00", "01:01:00;00", false, ntsc},
        {"a frame field at the rate", "01:00:05:25", "01:00:06:00", false, k25},
        {"a frame field beyond any rate in the out", "01:00:05:00", "01:00:05:99", false, k25},
    };
    for (const auto& c : cases) {
        StreamsDataEdl list;
        SetLine(list, 0, c.in, c.out);
        if (c.dropFrame) list.SetType64N(StreamsDataEdl::DropFrame, 1, 0);
        EditLineTimes times;
        EXPECT_FALSE(ReadEditLineTimes(list, 0, c.rate, &times)) << c.why << ": " << times.duration << " frames";
    }
}

// The preroll is in seconds. A line at 00:00:02:00 with 5 seconds of preroll does not cue to
// 23:59:57:00 but to 23:59:59:24, the frame just before midnight; a line at exactly 5 seconds
// still cues to 00:00:00:00.
TEST(EditLine, CueBeforeMidnightIsTheDaysLastFrameAtTheLinesRate) {
    const QOVTimeBase ntsc(30000, 1001);
    struct Case {
        const char* in;
        int64_t preroll;
        QOVTimeBase rate;
        const char* want;
    } const cases[] = {
        {"01:00:10:00", 5, k25, "01:00:05:00"},
        {"00:00:05:00", 5, k25, "00:00:00:00"},
        {"00:00:02:00", 5, k25, "23:59:59:24"},
        {"00:00:02:00", 5, ntsc, "23:59:59:29"},
        {"00:00:02;00", 5, ntsc, "23:59:59;29"},
    };
    for (const Case& c : cases) {
        StreamsDataEdl list;
        // In and out are the same label, which makes a valid line of one frame; only its in
        // matters here.
        SetLine(list, 0, c.in, c.in);
        EditLineTimes times;
        ASSERT_TRUE(ReadEditLineTimes(list, 0, c.rate, &times));
        const int64_t target = EditCueTarget(times, c.preroll, c.rate);
        char text[16] = {};
        // The count is turned back into text with the line's own drop-frame flag, which decides
        // between ":" and ";" and how the labels are counted.
        QOVTimeCode(uint32_t(target)).QueryString(text, sizeof(text), c.rate, times.dropFrame);
        EXPECT_STREQ(text, c.want) << c.in;
    }
}

// Each reading pairs a tape position with a time in microseconds, and Add returns true once there
// are enough of them to predict from.
TEST(EditPrediction, FiveReadingsFortyMillisecondsApartPredictOneSecondOn) {
    const int64_t in = Tc("01:00:10:00");
    EditPrediction prediction(in, EditDayFrames(k25, false), 50);
    const int64_t first = 7'000'000'123;
    // A deck that sits on a position before it rolls: its readings date
    // nothing, and the first counts only once it moved on.
    EXPECT_FALSE(prediction.Add(in - 25, first - 900'000));
    EXPECT_FALSE(prediction.Add(in - 25, first - 500'000));
    EXPECT_EQ(prediction.Count(), 0u);
    prediction.Clear();
    EXPECT_FALSE(prediction.Add(in - 26, first - 40'000));
    prediction.Clear();
    // Sixty frames before tape in is outside the window of 50, so this reading is not counted. If
    // it were, the set of five would be full at i == 3.
    EXPECT_FALSE(prediction.Add(in - 60, first - 1'400'000));
    // Reading i is 25 - i frames from tape in and was taken i * 40000 us after the first, so each
    // of them puts the edge at first + 1000000 and their average is exact.
    for (int i = 0; i < 5; ++i) {
        const bool ready = prediction.Add(in - 25 + i, first + i * 40000);
        EXPECT_EQ(ready, i == 4);
    }
    EXPECT_EQ(prediction.PredictStart(0, k25), first + 1'000'000);
    // The offset moves the prediction by whole frames.
    EXPECT_EQ(prediction.PredictStart(2, k25), first + 1'080'000);
}

// Tape in is frame 50 of the day. 23:59:59:24 is 51 frames before it and 00:00:00:00 is 50, and
// neither counts; 00:00:00:01, at 49, does. The distance has to be taken round the day, or the
// first reading would seem to lie far behind tape in.
TEST(EditPrediction, OnlyReadingsJustBeforeTapeInCountAcrossMidnight) {
    const int64_t day = EditDayFrames(k25, false);
    const int64_t in = Tc("00:00:02:00");
    EditPrediction prediction(in, day, 50);
    // Just before midnight the deck is over two seconds from tape in.
    EXPECT_FALSE(prediction.Add(Tc("23:59:59:24"), 1000));
    EXPECT_FALSE(prediction.Add(Tc("00:00:00:00"), 2000));
    EXPECT_EQ(prediction.Count(), 0u);
    EXPECT_FALSE(prediction.Add(Tc("00:00:00:01"), 3000));
    // The same position again adds nothing.
    EXPECT_FALSE(prediction.Add(Tc("00:00:00:01"), 4000));
    EXPECT_EQ(prediction.Count(), 1u);
    // A reading at tape in ends the sampling at once, with a lead of 0.
    EXPECT_TRUE(prediction.Add(in, 2'000'000));
    // The mean of two predictions: 3000 + 49 * 40000 = 1963000 from the counted reading and
    // 2000000 from the one at tape in, which gives 1981500.
    EXPECT_EQ(prediction.PredictStart(0, k25), ((3000 + 49 * 40000) + 2'000'000) / 2);
}

// Puts the edit engine between a fake deck and a fake engine that write to one shared event log,
// so a test can check the order of commands across both. Events are named by device and command
// number, such as "deck:12". A test fills the list, arranges faults or hooks and calls Run, which
// blocks until the starter has seen the end.
class EditEngineFakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_files = std::make_unique<FakeFileFactoryScope>();
        RegisterPlaybackFakeMov();
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        // Names of parameterised tests contain "/", which would turn the output folder into nested
        // ones.
        std::replace(name.begin(), name.end(), '/', '_');
        folder = TestOutputFolder(name);
        source = folder + "/source.mov";
        PlaybackClipSpec spec;
        spec.frames = 4;
        spec.rate = k25;
        ASSERT_TRUE(WritePlaybackClip(source, spec));

        edit.SetConnection(&deck, EngineEdit::Connection::Deck);
        edit.SetConnection(&engine, EngineEdit::Connection::Engine);
        // The engine starts out holding the bridge's clip. A run puts the line's own clip there,
        // and ExpectOrderlyEnd checks that this one has come back.
        engine.SetConnection(&bridgeClip, EngineEdit::kEngineClipConnection);
        settings.SetType64(EditSetting::RateCode, k25.GetFrameRateCode());
        settings.SetType64(EditSetting::Preroll, 1);
        settings.SetTypeDouble(EditSetting::Offset, 0);
        // Serves both directions: captures are written to this folder, and a line named "source"
        // finds source.mov in it.
        settings.SetTypePath(EditSetting::Folder, StreamsPath(folder.c_str()));
        settings.SetTypePath(EditSetting::Extension, StreamsPath("mov"));
        settings.SetType64(EditSetting::TapeTimecode, 1);
        starter.lines = {0};
    }
    // The engine is closed first, so that its run is over before the hooks it may call are taken
    // away. The message box hook is not a member of the fixture and would otherwise outlive this
    // test.
    void TearDown() override {
        edit.Close();
        StreamsSetMessageBoxHook(nullptr);
        events.SetHook(nullptr);
    }

    // Starts a run of the control type over the list and waits for its end.
    void Run(int type, int waitMs = 15000) {
        settings.SetType64(EditSetting::ControlType, type);
        if (type == EngineEdit::kPrintToTape || type == EngineEdit::kInsertEdit ||
            type == EngineEdit::kAssembleEdit) {
            list.SetTypePathN(StreamsDataEdl::ClipName, StreamsPath("source"), 0);
        }
        // Settings, list and media are handed over before Open, and the start command comes last,
        // once the engine is open.
        ASSERT_EQ(edit.Set(&settings), STREAMS_OK);
        ASSERT_EQ(edit.Set(&list), STREAMS_OK);
        StreamsDataMedia media;
        edit.Set(&media);
        const int64_t before = QOVTime::GetCounterMilliseconds();
        ASSERT_EQ(edit.Open(), STREAMS_OK);
        // Open must return while the run is still to come; it may not wait for the deck.
        EXPECT_LT(QOVTime::GetCounterMilliseconds() - before, 1000);
        StreamsDataControl start(StreamsDataControl::Command, kCommandStartEdit);
        // The callback and its context travel through the control record as 64-bit integers, so
        // the starter must stay alive until the run has ended.
        start.SetType64(StreamsDataControl::Callback, int64_t(reinterpret_cast<intptr_t>(&EditStarter::Callback)));
        start.SetType64(StreamsDataControl::CallbackContext, int64_t(reinterpret_cast<intptr_t>(&starter)));
        ASSERT_EQ(edit.Write(&start), STREAMS_OK);
        const int64_t end = QOVTime::GetCounterMilliseconds() + waitMs;
        while (!starter.Ended() && QOVTime::GetCounterMilliseconds() < end) QOVTime::SleepMilliseconds(5);
        // A failed ASSERT leaves only this function; the calling test goes on to its own checks.
        ASSERT_TRUE(starter.Ended()) << "the run did not end";
    }

    // Reads the text that the engine keeps for one line. StatusText below reads the text for the
    // run as a whole, and the two can differ after a cancel.
    std::string Entry(int line) {
        StreamsDataEditStatus status;
        edit.Query(&status);
        StreamsPath text;
        status.QueryTypePathN(StreamsDataEditStatus::EntryTexts, text, line);
        char buffer[256] = {};
        text.Get(buffer, sizeof(buffer));
        return buffer;
    }
    std::string StatusText() {
        StreamsDataEditStatus status;
        edit.Query(&status);
        char buffer[256] = {};
        status.GetTypePath(StreamsDataEditStatus::StatusText).Get(buffer, sizeof(buffer));
        return buffer;
    }

    // The line ended in order: the engine stopped, holding the line's own
    // clip, before the deck; then the clip connection went back and the
    // deck's polling resumed.
    void ExpectOrderlyEnd() {
        // The indexes start at -1, so an event that never came breaks one of the comparisons below
        // instead of passing unnoticed.
        const std::vector<std::string> all = events.All();
        int engineStop = -1, deckStop = -1, restored = -1, resumed = -1;
        for (int i = 0; i < int(all.size()); ++i) {
            // The first stop of the engine is held against the last stop of the deck, because a
            // stop may be logged more than once.
            if (all[i] == "engine:12" && engineStop < 0) engineStop = i;
            if (all[i] == "deck:12") deckStop = i;
            if (all[i] == "engine:clip") restored = i;
            if (all[i] == "deck:22") resumed = i;
        }
        ASSERT_GE(engineStop, 0);
        EXPECT_LT(engineStop, deckStop);
        EXPECT_LT(deckStop, restored);
        EXPECT_LT(restored, resumed);
        // The clip at the stop must be a third object, neither null nor the bridge's: the line's
        // clip may be taken away only after the engine has stopped.
        EXPECT_NE(engine.ClipAtStop(), nullptr);
        EXPECT_NE(engine.ClipAtStop(), &bridgeClip);
        EXPECT_EQ(engine.GetConnection(EngineEdit::kEngineClipConnection), &bridgeClip);
    }

    std::unique_ptr<FakeFileFactoryScope> m_files;
    std::string folder;
    std::string source;
    // Must be declared before the deck and the engine, which take its address when they are built.
    // Members go in reverse order, so the log also outlives both of them and the edit engine.
    EditEvents events;
    FakeDeck deck{&events};
    FakeEngine engine{&events};
    StreamsLib bridgeClip;
    EngineEdit edit;
    StreamsDataEdit settings;
    StreamsDataEdl list;
    EditStarter starter;
};

TEST_F(EditEngineFakeTest, CaptureFromTapeStartsHalfAFrameBeforeTheEdgeOfTapeIn) {
    SetLine(list, 0, "01:00:10:00", "01:00:10:09", "", "take", "");
    Run(EngineEdit::kCaptureFromTape);
    // A clean run sends 1 at the start, 2 for each line and 0 at the end. Runs further down end
    // with 4 when they fail and send 3 when they are cancelled.
    EXPECT_EQ(starter.Messages(), (std::vector<int64_t>{1, 2, 0}));
    const std::vector<FakeEngine::Start> starts = engine.Starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].command, kCommandRecord);
    EXPECT_EQ(starts[0].argument, Tc("01:00:10:00"));
    EXPECT_EQ(starts[0].limit, 10);
    // Half of a 40000 us frame at 25 frames a second. The start time falls in the middle of the
    // frame before tape in, as far as it can be from either edge.
    EXPECT_EQ(starts[0].time, deck.EdgeOf(Tc("01:00:10:00")) - 20000);
    // The cue went to tape in less the preroll; the deck was given the
    // line's points, its end exclusive.
    EXPECT_EQ(deck.LastEdit(EditSetting::TapeIn), Tc("01:00:10:00"));
    EXPECT_EQ(deck.LastEdit(EditSetting::TapeEnd), Tc("01:00:10:10"));
    EXPECT_EQ(deck.LastEdit(EditSetting::Duration), 10);
    EXPECT_EQ(deck.LastEdit(EditSetting::TrackMask), 0x7);
    EXPECT_EQ(engine.framework19.load(), 1);
    EXPECT_EQ(Entry(0), "Finished");
    EXPECT_EQ(StatusText(), "Finished");
    ExpectOrderlyEnd();
    // Find gives a negative index for an event that is not in the log, which would pass the
    // comparison below, so its presence is checked first.
    EXPECT_GE(events.Find("deck:23"), 0);
    EXPECT_LT(events.Find("deck:23"), events.Find("deck:1"));
}

TEST_F(EditEngineFakeTest, EditToTapePutsTheFirstFrameOnAirAtTheEdgeAndClosesTheDecksEdit) {
    SetLine(list, 0, "01:00:10:00", "01:00:10:03");
    Run(EngineEdit::kInsertEdit);
    EXPECT_EQ(starter.Messages(), (std::vector<int64_t>{1, 2, 0}));
    const std::vector<FakeEngine::Start> starts = engine.Starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].command, kCommandPlayFrom);
    EXPECT_EQ(starts[0].limit, 4);
    EXPECT_EQ(starts[0].speed, 100);
    // Playback is started a whole frame ahead of the edge, where a capture is started half a frame
    // ahead.
    EXPECT_EQ(starts[0].time, deck.EdgeOf(Tc("01:00:10:00")) - 40000);
    ExpectOrderlyEnd();
    // After the engine and deck stopped: the closing edit, then 14 and 15.
    const int close = events.Find("deck:edit", events.Find("deck:12"));
    ASSERT_GE(close, 0);
    // The three events must follow one another directly, with nothing else logged in between.
    EXPECT_EQ(events.Find("deck:14", close), close + 1);
    EXPECT_EQ(events.Find("deck:15", close), close + 2);
    // The closing edit is the last one the deck was given, and it carries the print-to-tape type
    // although the run was an insert edit.
    EXPECT_EQ(deck.LastEdit(EditSetting::ControlType), EngineEdit::kPrintToTape);
    EXPECT_EQ(Entry(0), "Finished");
}

TEST_F(EditEngineFakeTest, PrintToTapeRecordsThenPlaysAfterThePreroll) {
    SetLine(list, 0, "01:00:10:00", "01:00:10:03");
    Run(EngineEdit::kPrintToTape);
    EXPECT_EQ(starter.Messages(), (std::vector<int64_t>{1, 2, 0}));
    // In this mode the deck is already recording when the engine begins to play.
    const int record = events.Find("deck:13");
    const int play = events.Find("engine:7");
    ASSERT_GE(record, 0);
    EXPECT_LT(events.Find("deck:14"), record);
    EXPECT_LT(record, play);
    ExpectOrderlyEnd();
    EXPECT_EQ(Entry(0), "Finished");
}

TEST_F(EditEngineFakeTest, SkippedAndNamelessLines) {
    SetLine(list, 0, "01:00:10:00", "01:00:10:03", "", "first", "");
    SetLine(list, 1, "01:00:20:00", "01:00:20:03", "", "skipped", "");
    SetLine(list, 2, "01:00:30:00", "01:00:30:03", "", "", "");
    settings.SetType64(EditSetting::SkipDisabled, 1);
    settings.SetType64N(EditSetting::Enabled, 1, 0);
    settings.SetType64N(EditSetting::Enabled, 0, 1);
    settings.SetType64N(EditSetting::Enabled, 1, 2);
    starter.lines = {0, 1, 2};
    Run(EngineEdit::kCaptureFromTape, 30000);
    // A skipped line sends its message 2 as well, so a listener that counts messages stays in step
    // with the list.
    EXPECT_EQ(starter.Messages(), (std::vector<int64_t>{1, 2, 2, 2, 0}));
    EXPECT_EQ(Entry(0), "Finished");
    EXPECT_EQ(Entry(1), "skipping to next line");
    EXPECT_EQ(Entry(2), "Finished");
    EXPECT_EQ(engine.Starts().size(), 2u);
    EXPECT_TRUE(FileExists(folder + "/first.mov"));
    // A line without a name takes its index in the list, counted from 0 and with skipped lines
    // included.
    EXPECT_TRUE(FileExists(folder + "/2.mov"));
    EXPECT_FALSE(FileExists(folder + "/skipped.mov"));
}

TEST_F(EditEngineFakeTest, OpenWaitsOnlyForTheThreadAndAnOpenAfterARunStartsAnother) {
    SetLine(list, 0, "01:00:10:00", "01:00:10:01");
    Run(EngineEdit::kCaptureFromTape);
    // Run waits on the starter, so without the reset it would find the first run's end and return
    // at once.
    starter.Reset({0});
    // The bridge opens the engine again for the next operation.
    Run(EngineEdit::kCaptureFromTape);
    EXPECT_EQ(starter.Messages(), (std::vector<int64_t>{1, 2, 0}));
    // Close of an engine that never started its run returns at once.
    EngineEdit idle;
    // This engine has no connections, settings or list. Open must still work, and Close must not
    // wait for a run that was never started.
    ASSERT_EQ(idle.Open(), STREAMS_OK);
    const int64_t before = QOVTime::GetCounterMilliseconds();
    EXPECT_EQ(idle.Close(), STREAMS_OK);
    EXPECT_LT(QOVTime::GetCounterMilliseconds() - before, 500);
}

// The arrange function sets up one fault on the fakes or the settings. The entry text is expected
// both for the line and for the run, since the list has a single line.
struct FaultCase {
    const char* name;
    std::function<void(FakeDeck&, FakeEngine&, StreamsDataEdit&, EditEvents&)> arrange;
    const char* entry;
    std::vector<int64_t> messages;
};

// GoogleTest finds this by its name and prints the case by it; otherwise it would dump the bytes
// of the struct.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class EditEngineFaultTest : public EditEngineFakeTest, public ::testing::WithParamInterface<FaultCase> {};

// The line is 51 frames long, so a fault that comes once the capture is running, such as the end
// of the tape at frame 5, still falls inside it.
TEST_P(EditEngineFaultTest, EndsTheLineWithTheErrorVisible) {
    SetLine(list, 0, "01:00:10:00", "01:00:12:00");
    GetParam().arrange(deck, engine, settings, events);
    Run(EngineEdit::kCaptureFromTape, 20000);
    EXPECT_EQ(starter.Messages(), GetParam().messages);
    EXPECT_EQ(Entry(0), GetParam().entry);
    EXPECT_EQ(StatusText(), GetParam().entry);
    ExpectOrderlyEnd();
}

const FaultCase kFaults[] = {
    {"NakToTheCue", [](FakeDeck& d, FakeEngine&, StreamsDataEdit&, EditEvents&) { d.nakCommand = kCommandGoTo; },
     "Connection failure", {1, 2, 0}},
    {"DeckSilentMidCapture",
     [](FakeDeck& d, FakeEngine&, StreamsDataEdit&, EditEvents& e) {
         // The deck goes silent at the moment the engine is told to record, so the cue and the
         // preroll have still worked.
         e.SetHook([&d](const std::string& event) {
             if (event == "engine:13") d.silent = true;
         });
     },
     // The deck does not take the resume of its polling either: the run
     // ends as failed.
     "Connection failure", {1, 2, 4}},
    {"TapeOutMidCapture",
     [](FakeDeck& d, FakeEngine&, StreamsDataEdit&, EditEvents&) { d.tapeOutAt = Tc("01:00:10:05"); },
     "Device tape out", {1, 2, 0}},
    {"CueParksOffTarget", [](FakeDeck& d, FakeEngine&, StreamsDataEdit&, EditEvents&) { d.cueOffset = 20; },
     "Seek failure", {1, 2, 0}},
    {"DroppedFrames",
     [](FakeDeck&, FakeEngine& g, StreamsDataEdit& s, EditEvents&) {
         // The drops alone are not enough for this case: the setting to stop on them is switched
         // on as well.
         g.drops = 3;
         s.SetType64(EditSetting::StopOnDrops, 1);
     },
     "Dropped frames", {1, 2, 0}},
};

INSTANTIATE_TEST_SUITE_P(Faults, EditEngineFaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST_F(EditEngineFakeTest, DeckInLocalAsksAndCancelEndsTheRun) {
    SetLine(list, 0, "01:00:10:00", "01:00:10:03");
    deck.status = kDeviceStatusLocal;
    std::vector<std::string> asked;
    // The first question is answered with OK, after which the deck is still local and the engine
    // asks again. The entry is added before the count is tested, so the second question is the one
    // that gets Cancel.
    StreamsSetMessageBoxHook([&asked](int kind, const char* caption, const char* text, intptr_t) {
        asked.push_back(std::string(caption) + "|" + text);
        return kind == kMessageBoxOkCancel && asked.size() >= 2 ? int(kMessageBoxAnswerCancel)
                                                                : int(kMessageBoxAnswerOk);
    });
    Run(EngineEdit::kCaptureFromTape);
    EXPECT_EQ(asked, (std::vector<std::string>{"Device Notification|Device is local",
                                               "Device Notification|Device is local"}));
    // The run fails before it reaches the line, so there is no message 2 and no capture was
    // started.
    EXPECT_EQ(starter.Messages(), (std::vector<int64_t>{1, 4}));
    EXPECT_EQ(StatusText(), "Error Device offline");
    EXPECT_TRUE(engine.Starts().empty());
}

TEST_F(EditEngineFakeTest, ACancelEndsTheQuestionsOfADeckThatIsNotReady) {
    SetLine(list, 0, "01:00:10:00", "01:00:10:03");
    deck.status = kDeviceStatusLocal;
    // Without a GUI the question's default answer is OK, for ever.
    StreamsSetMessageBoxHook([this](int, const char*, const char*, intptr_t) {
        StreamsDataControl cancel(StreamsDataControl::Command, kCommandCancel);
        edit.Write(&cancel);
        return int(kMessageBoxAnswerOk);
    });
    Run(EngineEdit::kCaptureFromTape);
    // A cancel ends in 3 and then 0, unlike the Cancel answer in the test above, which ends in 4.
    EXPECT_EQ(starter.Messages(), (std::vector<int64_t>{1, 3, 0}));
}

// Names one moment in a run: the cancel comes delayMs after the first event called at, or inside
// that very event when the delay is 0.
struct CancelCase {
    int type;
    const char* at;  // the event at which the cancel comes
    int delayMs;     // after it
    const char* entry;
};

void PrintTo(const CancelCase& c, std::ostream* out) { *out << c.type << " " << c.at << " " << c.delayMs; }

class EditEngineCancelTest : public EditEngineFakeTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(EditEngineCancelTest, StaysInForceAndEndsTheLineInOrder) {
    const CancelCase c = GetParam();
    SetLine(list, 0, "01:00:10:00", "01:00:12:00");
    settings.SetType64(EditSetting::Preroll, 1);
    engine.playMs = 5000;
    // Atomic because the cancel can come from the hook or from the helper thread while the test
    // itself waits in Run.
    std::atomic<bool> sent{false};
    auto cancel = [this, &sent]() {
        // The same event can occur more than once in a run, and the cancel itself leads to further
        // commands; only the first call sends anything.
        if (sent.exchange(true)) return;
        StreamsDataControl command(StreamsDataControl::Command, kCommandCancel);
        edit.Write(&command);
    };
    if (c.delayMs == 0) {
        // On the work thread, in the middle of the step: the step's own
        // state change that follows must not undo it.
        events.SetHook([&](const std::string& event) {
            if (event == c.at) cancel();
        });
    }
    std::thread late;
    if (c.delayMs > 0) {
        // Has to start before Run, which blocks until the end. The test for the end of the run
        // lets the thread finish even when the event never comes.
        late = std::thread([&]() {
            while (events.Find(c.at) < 0 && !starter.Ended()) QOVTime::SleepMilliseconds(1);
            QOVTime::SleepMilliseconds(c.delayMs);
            cancel();
        });
    }
    Run(c.type);
    // The thread uses local variables of this test by reference, so it must be over before they
    // go.
    if (late.joinable()) late.join();
    // With no delay this proves that the event did occur; a case naming an event that never came
    // would otherwise test nothing.
    ASSERT_TRUE(sent.load());
    // Message 3 takes the place of the line's 2, and the run still closes with 0.
    EXPECT_EQ(starter.Messages(), (std::vector<int64_t>{1, 3, 0})) << c.at;
    // The text for the line depends on the case, while the text for the run reads "Cancelled" in
    // all of them.
    EXPECT_EQ(Entry(0), c.entry) << c.at;
    EXPECT_EQ(StatusText(), "Cancelled") << c.at;
    EXPECT_EQ(edit.GetState(), EngineEdit::kStateUndefined);
    ExpectOrderlyEnd();
}

// Each state is hit from inside the command that starts it, and the longer ones a second time 200
// or 300 ms in, while the engine is waiting. Plain capture differs in its line text: it keeps the
// name of the state that was cut short, "Prerolling" or "Capturing".
const CancelCase kCancels[] = {
    // Capture from tape: begin edit, go to preroll, searching, prerolling,
    // capturing.
    {EngineEdit::kCaptureFromTape, "deck:26", 0, "Cancelled"},
    {EngineEdit::kCaptureFromTape, "deck:1", 0, "Cancelled"},
    {EngineEdit::kCaptureFromTape, "deck:14", 0, "Cancelled"},
    {EngineEdit::kCaptureFromTape, "deck:21", 0, "Cancelled"},
    {EngineEdit::kCaptureFromTape, "engine:13", 0, "Cancelled"},
    {EngineEdit::kCaptureFromTape, "engine:13", 200, "Cancelled"},
    // Edits to tape: the same states, recording in place of capturing.
    {EngineEdit::kInsertEdit, "deck:26", 0, "Cancelled"},
    {EngineEdit::kInsertEdit, "deck:1", 0, "Cancelled"},
    {EngineEdit::kInsertEdit, "deck:14", 0, "Cancelled"},
    {EngineEdit::kInsertEdit, "deck:21", 0, "Cancelled"},
    {EngineEdit::kAssembleEdit, "engine:8", 0, "Cancelled"},
    {EngineEdit::kAssembleEdit, "engine:8", 200, "Cancelled"},
    // Print to tape: begin edit, waiting out the preroll, begin recording,
    // recording.
    {EngineEdit::kPrintToTape, "deck:13", 0, "Cancelled"},
    {EngineEdit::kPrintToTape, "deck:13", 300, "Cancelled"},
    {EngineEdit::kPrintToTape, "engine:7", 0, "Cancelled"},
    {EngineEdit::kPrintToTape, "engine:7", 200, "Cancelled"},
    // Plain capture: the same, capturing; its cancel ends the run.
    {EngineEdit::kPlainCapture, "deck:7", 0, "Prerolling"},
    {EngineEdit::kPlainCapture, "deck:7", 300, "Prerolling"},
    {EngineEdit::kPlainCapture, "engine:13", 0, "Capturing"},
    {EngineEdit::kPlainCapture, "engine:13", 200, "Capturing"},
};

INSTANTIATE_TEST_SUITE_P(Cancels, EditEngineCancelTest, ::testing::ValuesIn(kCancels),
                         [](const ::testing::TestParamInfo<CancelCase>& info) {
                             // The delay is part of the name because the same type and event occur
                             // with and without one, and GoogleTest needs each name to be unique.
                             std::string name = "Type" + std::to_string(info.param.type) + "_" + info.param.at +
                                                "_" + std::to_string(info.param.delayMs);
                             // Test names may hold only letters, digits and underscores, so
                             // "deck:26" becomes "deck_26". The cast matters because isalnum is
                             // undefined for negative values.
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
