// The bridge's deck chain on the simulated card with the simulated VTR on
// its RS-422 port, on the real-time clock: the deck reads "Ok" once the card
// is taken, stays online while the viewer switches modes (the card is never
// let go, so its port never switches off), and the transport's deck
// commands reach the VTR. Deck-driven, the bridge runs a capture from tape
// through the edit engine as the transport starts it: edit and list records,
// then the start command with the starter's callback, while the GUI keeps
// writing and asking for status.
#include "app/services/datasingleton.h"
#include "app/services/prompt.h"
#include "engine/engineedit.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataedit.h"
#include "streams/records/dataeditstatus.h"
#include "streams/records/dataedl.h"
#include "streams/records/dataframeworkstatus.h"
#include "system/mediaformat.h"
#include "system/qovtime.h"
#include "system/timecode.h"
#include "tests/app/support/deckcard/deckcardrig.h"
#include "tests/app/support/viewermodeprinter.h"
#include "tests/engine/support/capturefakerig.h"
#include "tests/engine/support/capturesimrig.h"
#include "tests/engine/support/editfakes.h"
#include "tests/engine/support/editrig.h"
#include "tests/support/mediaprobe.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class ViewerStateDeck : public testing::Test, protected DeckCardRig {
protected:
    void SetUp() override {
        QmrDataSingleton::instance();
        startDeckCard();
    }
    void TearDown() override {
        finishDeckCard();
        QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer);
    }
    void attachDeck() {
        // A drop-frame tape from a minute before midnight: lines at ten
        // seconds past are a short cue away.
        DeckCardRig::attachDeck(VtrTapeConfig{VtrFormat::k2997Drop, VtrLabel{23, 59, 0, 0}, 0});
    }

    // The capture from tape the transport starts: the deck flag raised on
    // the capture selection, the clip's description, the edit settings and
    // one line, then 32 with the starter's callback.
    void startCaptureFromTape(const std::string& folder, const char* in, const char* out, const char* name) {
        EngineDataMerrow selection;
        bridge->Query(&selection);
        selection.SetType64(EngineDataMerrow::DeckDriven, 1);
        ASSERT_EQ(bridge->Set(&selection), STREAMS_OK);
        const QOVVideoFormat format(kFormat525);
        StreamsDataMedia media = CaptureMedia(format.GetWidth(), format.GetHeight(), StreamsFourccCode("2vuy"),
                                              format.GetScanMode(), QOVAudioBase(48000, 4, 2, 0, 0, 1));
        media.SetTypeTimeBase(StreamsDataMedia::FrameRate, format.GetTimeBase());
        ASSERT_EQ(bridge->Set(&media), STREAMS_OK);
        StreamsDataEdit settings;
        settings.SetType64(EditSetting::ControlType, EngineEdit::kCaptureFromTape);
        settings.SetType64(EditSetting::Preroll, 2);
        settings.SetType64(EditSetting::RateCode, format.GetTimeBase().GetFrameRateCode());
        settings.SetType64(EditSetting::DropFrame, 1);
        settings.SetTypeDouble(EditSetting::Offset, 0);
        settings.SetType64(EditSetting::Preview, 0);
        settings.SetType64(EditSetting::TapeTimecode, 1);
        settings.SetTypePath(EditSetting::Folder, StreamsPath(folder.c_str()));
        settings.SetTypePath(EditSetting::Extension, StreamsPath("mov"));
        ASSERT_EQ(bridge->Set(&settings), STREAMS_OK);
        StreamsDataEdl list;
        list.SetTypePathN(StreamsDataEdl::MediaStart, StreamsPath(in), 0);
        list.SetTypePathN(StreamsDataEdl::MediaEnd, StreamsPath(out), 0);
        list.SetTypePathN(StreamsDataEdl::ClipName, StreamsPath(name), 0);
        list.SetType64N(StreamsDataEdl::Tracks, 0x3, 0);
        ASSERT_EQ(bridge->Set(&list), STREAMS_OK);
        starter.Reset({0});
        StreamsDataControl start(StreamsDataControl::Command, kCommandStartEdit);
        start.SetType64(StreamsDataControl::Callback, int64_t(reinterpret_cast<intptr_t>(&EditStarter::Callback)));
        start.SetType64(StreamsDataControl::CallbackContext, int64_t(reinterpret_cast<intptr_t>(&starter)));
        ASSERT_EQ(bridge->Write(&start), STREAMS_OK);
    }
    // Runs the GUI thread's events until the run ended, doing between them
    // what the viewer's timers do: preview-rate writes and status queries.
    bool runToEnd(const std::function<void()>& during = {}) {
        const int64_t end = QOVTime::GetCounterMilliseconds() + 60000;
        while (!starter.Ended() && QOVTime::GetCounterMilliseconds() < end) {
            QCoreApplication::processEvents();
            StreamsDataControl preview(StreamsDataControl::Command, kCommandSetPreviewRate);
            preview.SetType64(StreamsDataControl::PreviewRate, 0);
            bridge->Write(&preview);
            StreamsDataFrameworkStatus status;
            bridge->Query(&status);
            deckStatus();
            ++guiCalls;
            if (during) during();
            QOVTime::SleepMilliseconds(15);
        }
        return starter.Ended();
    }
    // The file holds the tape's frames from `in` on, each once and in order
    // (through `out` when given), and the engine dropped none: a capture
    // from tape on a machine that keeps up loses no frame.
    void expectTapeFrames(const std::string& path, const char* in, const char* out = nullptr) {
        std::string err;
        const std::vector<int64_t> codes = FileFrameCodes(path, &err);
        ASSERT_FALSE(codes.empty()) << err;
        StreamsDataFrameworkStatus engine;
        bridge->Query(&engine);
        EXPECT_EQ(engine.GetType64(StreamsDataFrameworkStatus::Drops), 0);
        const uint64_t first = tapeIndex(in);
        EXPECT_EQ(codes, tapeFrames(first, out ? tapeIndex(out) : first + codes.size() - 1));
    }
    std::string editStatus(bool entry) {
        StreamsDataEditStatus status;
        bridge->Query(&status);
        StreamsPath text;
        if (entry) {
            status.QueryTypePathN(StreamsDataEditStatus::EntryTexts, text, 0);
        } else {
            text = status.GetTypePath(StreamsDataEditStatus::StatusText);
        }
        char buffer[256] = {};
        text.Get(buffer, sizeof buffer);
        return buffer;
    }
    uint64_t tapeIndex(const char* label) {
        int h = 0, m = 0, s = 0, f = 0;
        char separator = ':';
        std::sscanf(label, "%d:%d:%d%c%d", &h, &m, &s, &separator, &f);
        uint64_t index = 0;
        EXPECT_TRUE(vtr.IndexOf(VtrLabel{uint32_t(h), uint32_t(m), uint32_t(s), uint32_t(f)}, &index)) << label;
        return index;
    }
    std::vector<int64_t> tapeFrames(uint64_t first, uint64_t last) {
        std::vector<int64_t> ids;
        for (uint64_t i = first; i <= last; ++i) ids.push_back(vtr.Frame(i).content);
        return ids;
    }
    std::vector<int64_t> tapeContent(const char* in, const char* out) {
        return tapeFrames(tapeIndex(in), tapeIndex(out));
    }
    static int64_t labelCount(const char* label) {
        return int64_t(QOVTimeCode(label, QOVVideoFormat(kFormat525).GetTimeBase()).GetCount());
    }
    // The card taken in capture mode with the deck reading "Ok", and every
    // question the GUI is asked recorded and answered.
    void openCaptureWithDeck(QMessageBox::StandardButton answer) {
        QmrPrompt::setResponder([this, answer](const QmrPrompt::Question& q) {
            asked.push_back(q.title.toStdString() + ": " + q.text.toStdString());
            return answer;
        });
        attachDeck();
        bridge->setMode(QmrViewerMode::Capture);
        ASSERT_EQ(bridge->setDeviceIndex(0), STREAMS_OK);
        ASSERT_TRUE(waitForDeckOk()) << "status " << deckStatus();
        folder = TestOutputFolder(std::string("app/ViewerStateDeck.") +
                                  testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    EditStarter starter;
    std::vector<std::string> asked;
    std::string folder;
    int guiCalls = 0;
};

}  // namespace

TEST_F(ViewerStateDeck, TheDeckStaysOnlineThroughModeSwitchesAndTakesTheTransportsCommands) {
    attachDeck();
    bridge->setMode(QmrViewerMode::Capture);
    ASSERT_EQ(bridge->setDeviceIndex(0), STREAMS_OK);
    ASSERT_TRUE(bridge->hasDeckPort());
    ASSERT_TRUE(waitForDeckOk()) << "status " << deckStatus();

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, offline{0};
    std::thread worker([&] {
        while (!stop) {
            const int status = deckStatus();
            if (status >= 0) ++reads;
            if (status != -1 && status != kDeviceStatusOk) ++offline;
            QOVTime::SleepMilliseconds(30);
        }
    });
    for (int i = 0; i < 20; ++i) {
        bridge->setMode(i % 2 == 0 ? QmrViewerMode::Output : QmrViewerMode::Capture);
        QOVTime::SleepMilliseconds(40);
    }
    // The reads go on until there are enough to judge, however slowly a
    // loaded machine ran them during the switches.
    EXPECT_TRUE(WaitUntil([&] { return reads.load() > 10 || offline.load() > 0; }, 10000)) << reads.load() << " reads";
    stop = true;
    worker.join();
    EXPECT_GT(reads.load(), 10);
    EXPECT_EQ(offline.load(), 0);
    EXPECT_EQ(deckStatus(), kDeviceStatusOk);

    ASSERT_EQ(bridge->mode(), QmrViewerMode::Capture);
    const int plays = received(0x20, 0x01);
    const int stops = received(0x20, 0x00);
    command(kCommandPlay);
    EXPECT_TRUE(WaitUntil([&] { return received(0x20, 0x01) > plays; }, 2000));
    command(kCommandStop);
    EXPECT_TRUE(WaitUntil([&] { return received(0x20, 0x00) > stops; }, 2000));
    // The deck node sends a shuttle speed as VAR (2x 12); the capture engine
    // after it has no use for the command.
    command(kCommandShuttle, 200);
    EXPECT_TRUE(WaitUntil([&] { return received(0x20, 0x12) + received(0x20, 0x13) > 0; }, 2000));
}

TEST_F(ViewerStateDeck, WithoutADeckTheCardWorksAndTheDeckIsNotOk) {
    bridge->setMode(QmrViewerMode::Capture);
    ASSERT_EQ(bridge->setDeviceIndex(0), STREAMS_OK);
    EXPECT_TRUE(bridge->canCapture());
    // Nothing answers on the line: the deck stays not Ok however long it
    // is given. A deck answers its first request within milliseconds; 300
    // ms are the deck node's first tries and more.
    QOVTime::SleepMilliseconds(300);
    EXPECT_NE(deckStatus(), kDeviceStatusOk);
    // The engine still runs on the card.
    EXPECT_EQ(command(kCommandSetPreviewRate), STREAMS_OK);
}

TEST_F(ViewerStateDeck, CaptureFromTapeRightAfterTheModeSwitchTwice) {
    openCaptureWithDeck(QMessageBox::Cancel);
    const struct {
        const char* in;
        const char* out;
        const char* name;
    } runs[] = {{"00:00:10;00", "00:00:10;09", "first"}, {"00:00:12;00", "00:00:12;07", "second"}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        // The second run finds the flag raised and the edit engine's first
        // run finished.
        guiCalls = 0;
        startCaptureFromTape(folder, run.in, run.out, run.name);
        ASSERT_TRUE(runToEnd()) << editStatus(false);
        EXPECT_GT(guiCalls, 10) << "the GUI's writes and queries ran during the run";
        EXPECT_EQ(starter.Messages(), (std::vector<int64_t>{1, 2, 0}));
        EXPECT_EQ(editStatus(true), "Finished");
        const std::string path = folder + "/" + run.name + ".mov";
        expectTapeFrames(path, run.in, run.out);
        EXPECT_EQ(FileTimecode(path), labelCount(run.in));
    }
    EXPECT_EQ(asked, std::vector<std::string>{}) << "a deck that is online is asked nothing";
}

// One of the deck's answers comes long after the channel stopped waiting
// for it, as on a loaded machine, while the capture runs and the GUI asks
// the deck's status between the edit engine's position reads. The requests
// after it read the one before's answer until the purge before a request
// finds the line quiet; a purge that left the tail of a status answer
// behind kept every request after one answer behind until the link
// dropped and the line ended "Connection failure".
TEST_F(ViewerStateDeck, ACaptureFromTapeKeepsItsDeckLinkAcrossALateAnswer) {
    openCaptureWithDeck(QMessageBox::Cancel);
    const char* in = "00:00:10;00";
    const char* out = "00:00:11;09";
    const auto commands = [this] {
        const std::vector<VtrLogEntry> log = vtr.CommandLog();
        return std::count_if(log.begin(), log.end(), [](const VtrLogEntry& e) { return e.received; });
    };
    startCaptureFromTape(folder, in, out, "late");
    const int64_t capturing = int64_t(tapeIndex(in)) + 10;
    int64_t before = -1;
    bool answeredLate = false;
    ASSERT_TRUE(runToEnd([&] {
        if (answeredLate) return;
        if (before < 0 && vtr.HeadFrame() >= capturing) {
            before = commands();
            vtr.SetReplyLatency(150000000);
        } else if (before >= 0 && commands() > before) {
            vtr.SetReplyLatency(2000000);
            answeredLate = true;
        }
    })) << editStatus(false);
    ASSERT_TRUE(answeredLate);
    EXPECT_EQ(starter.Messages(), (std::vector<int64_t>{1, 2, 0}));
    EXPECT_EQ(editStatus(true), "Finished");
    expectTapeFrames(folder + "/late.mov", in, out);
    EXPECT_EQ(deckStatus(), kDeviceStatusOk);
}

TEST_F(ViewerStateDeck, DoneMidLineLeavesAReadableFile) {
    openCaptureWithDeck(QMessageBox::Cancel);
    const char* in = "00:00:10;00";
    startCaptureFromTape(folder, in, "00:00:20;00", "cut");
    const uint64_t cutAt = tapeIndex(in) + 10;
    bool sent = false;
    ASSERT_TRUE(runToEnd([&] {
        if (sent || vtr.HeadFrame() < int64_t(cutAt)) return;
        StreamsDataControl done(StreamsDataControl::Command, kCommandEditDone);
        EXPECT_EQ(bridge->Write(&done), STREAMS_OK);
        sent = true;
    })) << editStatus(false);
    ASSERT_TRUE(sent);
    const std::string path = folder + "/cut.mov";
    std::string err;
    const auto streams = ProbeSections(Ffprobe(path, {"-show_streams"}, &err), "STREAM");
    ASSERT_FALSE(streams.empty()) << err;
    const std::vector<int64_t> codes = FileFrameCodes(path, &err);
    ASSERT_GE(codes.size(), 5u) << err;
    EXPECT_LT(codes.size(), tapeContent(in, "00:00:20;00").size());
    expectTapeFrames(path, in);
}

TEST_F(ViewerStateDeck, ADeckInLocalIsAskedAboutThroughThePrompt) {
    openCaptureWithDeck(QMessageBox::Cancel);
    vtr.SetLocal(true);
    startCaptureFromTape(folder, "00:00:10;00", "00:00:10;09", "local");
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(starter.Messages(), (std::vector<int64_t>{1, 4}));
    EXPECT_EQ(editStatus(false), "Error Device offline");
    EXPECT_EQ(asked, std::vector<std::string>{"Device Notification: Device is local"});
}

TEST_F(ViewerStateDeck, ATeardownWhileTheDecksQuestionIsPendingReturns) {
    openCaptureWithDeck(QMessageBox::Ok);
    vtr.SetLocal(true);
    startCaptureFromTape(folder, "00:00:10;00", "00:00:10;09", "pending");
    // The question waits for the GUI thread, which is here and runs no events.
    ASSERT_TRUE(WaitUntil([] { return QmrPrompt::pendingWorkerQuestions() > 0; }, 10000));
    bridge.reset();
    EXPECT_EQ(asked, std::vector<std::string>{}) << "the box was never shown";
    EXPECT_TRUE(starter.Ended());
}
