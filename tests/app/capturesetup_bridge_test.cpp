// The capture setup page beside a running capture: the bridge records from
// card 0 with the simulated VTR on the card's RS-422 port while the page is
// built, refreshed, released, acquired again and deleted, over and over.
// The page only reads the card, so ffmpeg finds every frame code of the
// file in a row and the deck answers "Ok" to every status read throughout.
#include "app/capture/capturesetup.h"
#include "app/services/datasingleton.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataframeworkstatus.h"
#include "streams/records/datamedia.h"
#include "system/mediaformat.h"
#include "system/qovtime.h"
#include "tests/app/support/deckcard/deckcardrig.h"
#include "tests/app/support/viewermodeprinter.h"
#include "tests/engine/support/capturefakerig.h"
#include "tests/engine/support/capturesimrig.h"
#include "tests/support/mediaprobe.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace {

constexpr uint32_t kFirstCode = 7000;
constexpr int kChannels = 8;

class CaptureSetupOnTheBridge : public testing::Test, protected DeckCardRig {
protected:
    void SetUp() override {
        ASSERT_TRUE(HaveFfmpegTools());
        QSettings().clear();
        QmrDataSingleton::instance();
        startDeckCard(kFirstCode);
        if (HasFatalFailure()) return;
        // The deck's picture goes to the second input: the capture reads the
        // first, whose every frame carries its number.
        attachDeck(VtrTapeConfig{}, 2);
        QDir().mkpath(QStringLiteral(MERROW_TEST_OUTPUT_DIR "/app"));
        folder = TestOutputFolder("app/CaptureSetupOnTheBridge");
    }
    void TearDown() override {
        finishDeckCard();
        QSettings().clear();
    }

    int64_t framesWritten() {
        StreamsDataFrameworkStatus status;
        bridge->Query(&status);
        return status.GetType64(StreamsDataFrameworkStatus::FramesWritten);
    }
    int startRecording(const std::string& path, int64_t frames) {
        if (bridge->setClipPath(QString::fromStdString(path)) != STREAMS_OK) return -1;
        const QOVVideoFormat format(kFormat525);
        StreamsDataMedia media = CaptureMedia(format.GetWidth(), format.GetHeight(), StreamsFourccCode("2vuy"),
                                              format.GetScanMode(), QOVAudioBase(48000, 4, kChannels, 0, 0, 1));
        media.SetTypeTimeBase(StreamsDataMedia::FrameRate, format.GetTimeBase());
        if (bridge->Set(&media) != STREAMS_OK) return -1;
        StreamsDataControl record(StreamsDataControl::Command, kCommandRecord);
        record.SetType64(StreamsDataControl::Argument, -1);
        record.SetType64(StreamsDataControl::Limit, frames);
        record.SetType64(StreamsDataControl::PreviewRate, 0);
        return bridge->Write(&record);
    }
    std::string folder;
};

}  // namespace

TEST_F(CaptureSetupOnTheBridge, ThePageComesAndGoesWithoutCostingTheCaptureAFrameOrTheDeckItsLine) {
    // As the viewer starts: the mode, then the card.
    bridge->setMode(QmrViewerMode::Capture);
    ASSERT_EQ(bridge->setDeviceIndex(0), STREAMS_OK);
    ASSERT_TRUE(bridge->hasDeckPort());
    ASSERT_TRUE(waitForDeckOk()) << "status " << deckStatus();

    // The deck-status worker's reads, as the viewer makes them.
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, notOk{0};
    std::thread worker([&] {
        while (!stop) {
            if (deckStatus() == kDeviceStatusOk) ++reads;
            else ++notOk;
            QOVTime::SleepMilliseconds(20);
        }
    });
    // Joined however the test leaves.
    struct Joiner {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Joiner() {
            stop = true;
            if (thread.joinable()) thread.join();
        }
    } joiner{stop, worker};

    constexpr int64_t kFrames = 75;
    const std::string path = folder + "/capture.mov";
    QFile::remove(QString::fromStdString(path));
    ASSERT_EQ(startRecording(path, kFrames), STREAMS_OK);
    ASSERT_TRUE(WaitUntil([&] { return framesWritten() > 5; }, 10000));

    // The page's whole life, several times while the frames come in: a
    // life every few frames, however long a life takes on a loaded machine.
    int lives = 0;
    while (framesWritten() < kFrames - 10 && lives < 8) {
        const int64_t before = framesWritten();
        auto page = std::make_unique<QmrCaptureSetup>(nullptr, 0);
        EXPECT_TRUE(page->deviceOpen());
        page->updateTimer();
        QCoreApplication::processEvents();
        page->releaseDevice(0);
        EXPECT_FALSE(page->deviceOpen());
        page->acquireDevice(0);
        page->updateTimer();
        page.reset();
        ++lives;
        WaitUntil([&] { return framesWritten() >= std::min(before + 6, kFrames - 10); }, 10000);
    }
    EXPECT_GE(lives, 3);
    const bool all = WaitUntil([&] { return framesWritten() == kFrames; }, 20000);
    EXPECT_TRUE(all) << "frames written: " << framesWritten();
    EXPECT_TRUE(WaitUntil([&] { return reads.load() > 20 || notOk.load() > 0; }, 10000)) << reads.load() << " reads";
    stop = true;
    worker.join();
    StreamsDataControl halt(StreamsDataControl::Command, kCommandStop);
    EXPECT_EQ(bridge->Write(&halt), STREAMS_OK);

    EXPECT_GT(reads.load(), 20);
    EXPECT_EQ(notOk.load(), 0) << "the deck stopped answering";

    std::string err;
    const std::vector<int64_t> codes = FileFrameCodes(path, &err);
    ASSERT_EQ(codes.size(), size_t(kFrames)) << err;
    EXPECT_GE(codes[0], int64_t(kFirstCode));
    EXPECT_EQ(CodeGaps(codes), 0);
    for (size_t i = 1; i < codes.size(); ++i) EXPECT_EQ(codes[i], codes[0] + int64_t(i)) << i;

    // The line to the deck still carries the transport's commands.
    const int plays = received(0x20, 0x01);
    // The deck node sends it; the capture engine after it has no use for it.
    command(kCommandPlay);
    EXPECT_TRUE(WaitUntil([&] { return received(0x20, 0x01) > plays; }, 2000));
    EXPECT_EQ(deckStatus(), kDeviceStatusOk);
}
