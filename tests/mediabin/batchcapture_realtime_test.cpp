// Batch capture end to end at the card's real rate: the real main window on
// the simulated card, the simulated VTR on its RS-422 port and input 1, an
// ALE list opened as a double click in the bin opens it, the real "Go To
// Next Tape" box answered after the tape is changed. ffprobe and the frame
// codes of each file judge what was written against the tape's frames, the
// VTR's command log when the deck moved.
#include "app/services/datasingleton.h"
#include "app/services/prompt.h"
#include "app/uistrings.h"
#include "app/widgets/qovwidgets.h"
#include "app/window/mainwindow.h"
#include "driver/sim/simsystem.h"
#include "mediabin/batchcapture.h"
#include "mediabin/batchtableview.h"
#include "mediabin/browser.h"
#include "mediabin/edlmodel.h"
#include "streams/records/dataedl.h"
#include "tests/app/support/deckcard/deckcardrig.h"
#include "tests/app/support/mainwindowfixture.h"
#include "tests/engine/support/capturefakerig.h"
#include "tests/engine/support/capturesimrig.h"
#include "tests/support/mediaprobe.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kClipFrames = 30;
// A file past its header holds frames: five 525 "v210" pictures.
constexpr qint64 kSomeFrames = 5 * 720 / 6 * 16 * 486;

struct ListRow {
    const char* name;
    const char* in;
    const char* out;
    const char* tape;
};
// Three rows over two tapes, A's second row after B's.
const ListRow kRows[] = {
    {"a10", "01:00:10;00", "01:00:11;00", "A"},
    {"b05", "01:00:05;00", "01:00:06;00", "B"},
    {"a20", "01:00:20;00", "01:00:21;00", "A"},
};

VtrLabel labelOf(const char* text) {
    int h = 0, m = 0, s = 0, f = 0;
    char sep = ':';
    std::sscanf(text, "%d:%d:%d%c%d", &h, &m, &s, &sep, &f);
    return VtrLabel{uint32_t(h), uint32_t(m), uint32_t(s), uint32_t(f)};
}

class BatchCaptureRealtime : public testing::Test, protected DeckCardRig {
protected:
    void SetUp() override {
        ASSERT_TRUE(HaveFfmpegTools());
        apptest::resetMachine(0);
        startCard();
        if (HasFatalFailure()) return;
        VtrTapeConfig tapeA;  // 00:58:00;02 at frame 0
        attachDeck(tapeA);
        if (HasFatalFailure()) return;
        folder = QString::fromStdString(TestOutputFolder(
            std::string("mediabin/BatchCaptureRealtime.") + testing::UnitTest::GetInstance()->current_test_info()->name()));
        ASSERT_TRUE(QDir(folder).removeRecursively() || !QDir(folder).exists());
        ASSERT_TRUE(QDir().mkpath(folder));
        QSettings().setValue(QMR::uiStrings["prefs_capture_path_key"], folder + "/");
        QSettings().setValue(QMR::uiStrings["prefs_deck_preroll_sec"], 2);
        // The real boxes: the test answers them as a user would.
        QmrPrompt::setResponder({});
        devices.names = {"heron - 1"};
        devices.preferred = 0;
        window = apptest::makeMainWindow(&devices);
        window->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        if (boxTimer) boxTimer->stop();
        window.reset();
        QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer);
        QmrDataSingleton::setCapturing(false);
        QmrDataSingleton::setDeckControlActive(false);
        finishDeckCard();
    }

    QString writeList() {
        const QString path = folder + "/log.ale";
        QFile list(path);
        EXPECT_TRUE(list.open(QIODevice::WriteOnly));
        QByteArray text = "Heading\nFIELD_DELIM\tTABS\nVIDEO_FORMAT\tNTSC\nFPS\t29.97\n\nColumn\nScene\tStart\tEnd\tTape\n\nData\n";
        for (const ListRow& row : kRows) text += QByteArray(row.name) + '\t' + row.in + '\t' + row.out + '\t' + row.tape + '\n';
        list.write(text);
        return path;
    }
    // The list opened as a double click in the bin opens it.
    QmrBatchCapture* openList() {
        const QmrEditInfo info(QmrEditInfo::kSourceBin, QmrEditInfo::kChangeLoaded, QMR::kGenreEdl, 1, writeList(), 0,
                               0, 0, 0, false, QOVTimeBase(30000, 1001));
        window->doubleClickFromBrowser(info, QMR::kGenreEdl);
        const QList<QmrBatchCapture*> dialogs = window->findChildren<QmrBatchCapture*>();
        return dialogs.size() == 1 ? dialogs.first() : nullptr;
    }
    // The tape's frame contents from in to out - 1 of a row, on the tape in
    // the deck now.
    std::vector<int64_t> tapeContents(const ListRow& row) {
        uint64_t first = 0;
        EXPECT_TRUE(vtr.IndexOf(labelOf(row.in), &first)) << row.in;
        std::vector<int64_t> contents;
        for (int k = 0; k < kClipFrames; ++k) contents.push_back(vtr.Frame(first + uint64_t(k)).content);
        return contents;
    }
    // Polls the modal box on top until the test's handler has taken it.
    void answerBoxes(std::function<bool(QMessageBox*)> handler) {
        boxTimer = std::make_unique<QTimer>();
        QObject::connect(boxTimer.get(), &QTimer::timeout, [this, handler] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box == handled) return;
            handled = box;
            boxTexts << box->windowTitle() + ": " + box->text();
            if (!handler(box)) handled = nullptr;
        });
        boxTimer->start(20);
    }
    static void click(QMessageBox* box, const QString& text) {
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == text) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString() << " on " << box->text().toStdString();
    }
    // Starts "Capture Tape" on row 0 and waits until row 0's file holds frames.
    void startRowZero(QmrBatchCapture* dialog) {
        dialog->table()->setCurrentIndex(dialog->model()->index(0, 0));
        QApplication::processEvents();
        dialog->captureTapeButton()->click();
        const QString target = dialog->plan().row(0).target;
        ASSERT_TRUE(WaitUntil(
            [&] {
                QApplication::processEvents();
                return dialog->model()->status(0) == "Capturing" && QFileInfo(target).size() > kSomeFrames;
            },
            60000))
            << dialog->statusText().toStdString();
    }
    // Whatever way the run ended: nothing running, the flags down, the deck
    // not left playing.
    void expectEndedClean(bool deckAnswers = true) {
        EXPECT_FALSE(QmrDataSingleton::isCapturing());
        EXPECT_FALSE(QmrDataSingleton::deckControlActive());
        if (deckAnswers) EXPECT_TRUE(WaitUntil([&] { return vtr.State() != VtrState::kPlay; }, 5000)) << VtrStateName(vtr.State());
    }
    bool waitIdle(QmrBatchCapture* dialog, int ms) {
        return WaitUntil(
            [&] {
                QApplication::processEvents();
                return !dialog->isRunning() && dialog->captureMode() == QmrBatchCapture::kModeIdle;
            },
            ms);
    }
    // ffprobe's view of a clip: 525 at 29.97 in the card's "v210" (the
    // capture page's choice for the simulated card), the row's frames, its
    // in point as the file's timecode; its codes the tape's frames.
    void expectClip(const QString& path, const ListRow& row, const std::vector<int64_t>& contents) {
        SCOPED_TRACE(path.toStdString());
        std::string err;
        const auto probe = Ffprobe(path.toStdString(), {"-show_streams"}, &err);
        ASSERT_FALSE(probe.empty()) << err;
        std::string timecode;
        bool video = false;
        for (const ProbeSection& s : ProbeSections(probe, "STREAM")) {
            if (s.Get("codec_type") == "video") {
                video = true;
                EXPECT_EQ(s.Get("codec_tag_string"), "v210");
                EXPECT_EQ(s.Get("width"), "720");
                EXPECT_EQ(s.Get("height"), "486");
                EXPECT_EQ(s.Get("r_frame_rate"), "30000/1001");
                EXPECT_EQ(s.Get("nb_frames"), std::to_string(kClipFrames));
            }
            if (!s.Get("TAG:timecode").empty()) timecode = s.Get("TAG:timecode");
        }
        EXPECT_TRUE(video);
        EXPECT_EQ(timecode, row.in);
        const std::vector<int64_t> codes = FileFrameCodes(path.toStdString(), &err);
        EXPECT_EQ(codes, contents) << err;
    }

    apptest::NamedDevices devices;
    QString folder;
    std::unique_ptr<QmrMainWindow> window;
    std::unique_ptr<QTimer> boxTimer;
    QPointer<QMessageBox> handled;
    QStringList boxTexts;
};

// Transport commands (group 2) the VTR received from index on.
std::vector<size_t> transportCommands(const std::vector<VtrLogEntry>& log, size_t from, size_t to) {
    std::vector<size_t> found;
    for (size_t i = from; i < to && i < log.size(); ++i) {
        if (log[i].received && !log[i].bytes.empty() && (log[i].bytes[0] & 0xF0) == 0x20) found.push_back(i);
    }
    return found;
}

TEST_F(BatchCaptureRealtime, TwoTapesCapturedTapeByTapeWithTheRealNextTapeBox) {
    QmrBatchCapture* dialog = openList();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->model()->rowCount(), 3);
    QSignalSpy added(dialog, &QmrBatchCapture::addItemToBin);
    const std::string grabs = TestOutputFolder("gui/batch");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(grabs)));

    std::vector<int64_t> contents[3];
    contents[0] = tapeContents(kRows[0]);
    contents[2] = tapeContents(kRows[2]);
    size_t ejectedAt = 0, continuedAt = 0;
    QStringList statusesAtPrompt;
    answerBoxes([&](QMessageBox* box) {
        if (box->windowTitle() == "Go To Next Tape") {
            for (int row = 0; row < 3; ++row) statusesAtPrompt << dialog->model()->status(row);
            dialog->grab().save(QString::fromStdString(grabs + "/at_prompt.png"));
            // The user changes the tape while the box waits.
            vtr.Eject();
            ejectedAt = vtr.CommandLog().size();
            EXPECT_TRUE(WaitUntil([&] { return vtr.State() == VtrState::kNoTape; }, 10000));
            VtrTapeConfig tapeB;
            tapeB.start = VtrLabel{0, 59, 0, 2};  // another start: frames at the same label carry other codes
            vtr.InsertTape(tapeB);
            contents[1] = tapeContents(kRows[1]);
            continuedAt = vtr.CommandLog().size();
            click(box, "Continue");
        } else {
            click(box, "OK");
        }
        return true;
    });

    dialog->table()->setCurrentIndex(dialog->model()->index(0, 0));
    QApplication::processEvents();
    ASSERT_TRUE(dialog->captureTapeButton()->isEnabled());
    dialog->captureTapeButton()->click();
    ASSERT_TRUE(WaitUntil(
        [&] {
            QApplication::processEvents();
            return boxTexts.size() >= 2 && !dialog->isRunning() && dialog->captureMode() == QmrBatchCapture::kModeIdle;
        },
        120000))
        << boxTexts.join(" | ").toStdString() << " status: " << dialog->statusText().toStdString();
    dialog->grab().save(QString::fromStdString(grabs + "/at_end.png"));

    // The box named tape B after A's two rows; the run ended complete.
    ASSERT_EQ(boxTexts.size(), 2) << boxTexts.join(" | ").toStdString();
    EXPECT_TRUE(boxTexts[0].contains("\"B\"")) << boxTexts[0].toStdString();
    EXPECT_TRUE(boxTexts[1].contains("Batch capture complete")) << boxTexts[1].toStdString();
    EXPECT_EQ(statusesAtPrompt, (QStringList{"Finished", "Ready", "Finished"}))
        << statusesAtPrompt.join(",").toStdString();
    for (int row = 0; row < 3; ++row) EXPECT_EQ(dialog->model()->status(row), "Finished") << row;

    // Each clip whole and frame-exact from its own tape.
    for (int row = 0; row < 3; ++row) expectClip(dialog->plan().row(row).target, kRows[row], contents[row]);

    // Handed to the bin in capture order, as written.
    ASSERT_EQ(added.size(), 3);
    const int order[] = {0, 2, 1};
    for (int i = 0; i < 3; ++i) {
        const QVariantMap clip = added[i].at(0).toMap();
        EXPECT_EQ(clip.value("file_path").toString(), dialog->plan().row(order[i]).target) << i;
        EXPECT_EQ(clip.value("name").toString(), dialog->plan().row(order[i]).listName) << i;
    }
    const QStringList binPaths = window->bin()->filePaths();
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(binPaths.contains(dialog->plan().row(row).target)) << binPaths.join(",").toStdString();

    // The deck: A's rows cued and played before the swap, nothing sent to
    // the transport while the tape was changed, B's row after it.
    const std::vector<VtrLogEntry> log = vtr.CommandLog();
    ASSERT_GT(ejectedAt, 0u);
    EXPECT_TRUE(transportCommands(log, ejectedAt, continuedAt).empty());
    auto count = [&](size_t from, size_t to, uint8_t cmd2) {
        int n = 0;
        for (size_t i : transportCommands(log, from, to)) n += log[i].bytes.size() >= 2 && log[i].bytes[1] == cmd2;
        return n;
    };
    EXPECT_GE(count(0, ejectedAt, 0x01), 2);  // play
    EXPECT_GE(count(continuedAt, log.size(), 0x01), 1);

    EXPECT_FALSE(QmrDataSingleton::isCapturing());
    EXPECT_FALSE(QmrDataSingleton::deckControlActive());
    EXPECT_TRUE(dialog->captureTapeButton()->isEnabled());
}

TEST_F(BatchCaptureRealtime, CancelWhileTheLastRowCapturesDeletesOnlyItsFile) {
    QmrBatchCapture* dialog = openList();
    ASSERT_NE(dialog, nullptr);
    const std::vector<int64_t> first = tapeContents(kRows[0]);
    answerBoxes([&](QMessageBox* box) {
        click(box, box->windowTitle() == "Go To Next Tape" ? "Cancel" : "OK");
        return true;
    });
    dialog->table()->setCurrentIndex(dialog->model()->index(0, 0));
    QApplication::processEvents();
    dialog->captureTapeButton()->click();
    const QString target2 = dialog->plan().row(2).target;
    // Row 2 writing: its file holds frames.
    ASSERT_TRUE(WaitUntil(
        [&] {
            QApplication::processEvents();
            return dialog->model()->status(2) == "Capturing" && QFileInfo(target2).size() > kSomeFrames;
        },
        60000))
        << dialog->statusText().toStdString();
    // The bin's batch action while it runs raises the running dialog and
    // says so; nothing replaces it.
    auto* selection = new StreamsDataEdl;
    selection->SetTypePathN(StreamsDataEdl::ClipName, StreamsPath("take"), 0);
    selection->SetTypePathN(StreamsDataEdl::Tape, StreamsPath("A"), 0);
    window->handleBatchCapture(selection);
    EXPECT_EQ(window->findChildren<QmrBatchCapture*>(), QList<QmrBatchCapture*>{dialog});
    EXPECT_TRUE(dialog->isRunning());
    EXPECT_EQ(boxTexts, QStringList{"Merrow: A batch capture is running."});

    dialog->cancelButton()->click();
    ASSERT_TRUE(waitIdle(dialog, 30000)) << dialog->statusText().toStdString();

    EXPECT_FALSE(QFile::exists(target2));
    EXPECT_EQ(dialog->model()->status(2), "Cancelled");
    EXPECT_EQ(dialog->model()->status(0), "Finished");
    expectClip(dialog->plan().row(0).target, kRows[0], first);
    EXPECT_EQ(boxTexts.size(), 1) << boxTexts.join(" | ").toStdString();
    EXPECT_FALSE(QmrDataSingleton::isCapturing());
    EXPECT_FALSE(QmrDataSingleton::deckControlActive());
    EXPECT_TRUE(dialog->captureTapeButton()->isEnabled());
    // The deck stopped, not left playing past the clip.
    EXPECT_TRUE(WaitUntil([&] { return vtr.State() != VtrState::kPlay; }, 5000)) << VtrStateName(vtr.State());
}

TEST_F(BatchCaptureRealtime, ADeckLeftInLocalIsAskedAboutAndCancelled) {
    vtr.SetLocal(true);
    QmrBatchCapture* dialog = openList();
    ASSERT_NE(dialog, nullptr);
    answerBoxes([&](QMessageBox* box) {
        click(box, "Cancel");
        return true;
    });
    dialog->table()->setCurrentIndex(dialog->model()->index(0, 0));
    QApplication::processEvents();
    dialog->captureTapeButton()->click();
    ASSERT_TRUE(WaitUntil(
        [&] {
            QApplication::processEvents();
            return !boxTexts.isEmpty() && !dialog->isRunning();
        },
        60000))
        << dialog->statusText().toStdString();
    ASSERT_TRUE(waitIdle(dialog, 10000));
    EXPECT_TRUE(boxTexts.first().startsWith("Device Notification")) << boxTexts.join(" | ").toStdString();
    EXPECT_EQ(dialog->statusText(), "Error Device offline");
    EXPECT_FALSE(QFile::exists(dialog->plan().row(0).target));
    expectEndedClean();
    EXPECT_TRUE(dialog->captureTapeButton()->isEnabled());
}

TEST_F(BatchCaptureRealtime, ADeckSilentMidRowEndsTheRunWithAReadableFile) {
    QmrBatchCapture* dialog = openList();
    ASSERT_NE(dialog, nullptr);
    answerBoxes([&](QMessageBox* box) {
        click(box, box->windowTitle() == "Go To Next Tape" ? "Cancel" : "OK");
        return true;
    });
    startRowZero(dialog);
    if (HasFatalFailure()) return;
    vtr.SetSilent(true);
    ASSERT_TRUE(waitIdle(dialog, 60000)) << dialog->statusText().toStdString();
    EXPECT_TRUE(dialog->statusText().contains("Connection failure")) << dialog->statusText().toStdString();
    const std::string path = dialog->plan().row(0).target.toStdString();
    std::string err;
    const std::vector<int64_t> codes = FileFrameCodes(path, &err);
    ASSERT_FALSE(codes.empty()) << err;
    uint64_t in = 0;
    ASSERT_TRUE(vtr.IndexOf(labelOf(kRows[0].in), &in));
    EXPECT_EQ(codes.front(), int64_t(vtr.Frame(in).content));
    for (size_t i = 1; i < codes.size(); ++i) ASSERT_EQ(codes[i], codes[0] + int64_t(i)) << i;
    // A deck that stopped answering took no stop either.
    expectEndedClean(false);
    vtr.SetSilent(false);
}

TEST_F(BatchCaptureRealtime, EscapeMidRowCancelsAndClosesTheDialogAfterTheEngineEnded) {
    QPointer<QmrBatchCapture> dialog = openList();
    ASSERT_FALSE(dialog.isNull());
    answerBoxes([&](QMessageBox* box) {
        click(box, box->windowTitle() == "Go To Next Tape" ? "Cancel" : "OK");
        return true;
    });
    startRowZero(dialog);
    if (HasFatalFailure()) return;
    const QString target = dialog->plan().row(0).target;
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &escape);
    ASSERT_TRUE(WaitUntil(
        [&] {
            QApplication::processEvents();
            return dialog.isNull() || (!dialog->isVisible() && !dialog->isRunning());
        },
        30000));
    if (dialog) EXPECT_EQ(dialog->model()->status(0), "Cancelled");
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(boxTexts.isEmpty()) << boxTexts.join(" | ").toStdString();
    expectEndedClean();
}

TEST_F(BatchCaptureRealtime, QuittingMidRowCancelsTheBatchBeforeTheBinIsSaved) {
    QmrBatchCapture* dialog = openList();
    ASSERT_NE(dialog, nullptr);
    answerBoxes([&](QMessageBox* box) {
        click(box, box->windowTitle() == "Go To Next Tape" ? "Cancel" : "OK");
        return true;
    });
    startRowZero(dialog);
    if (HasFatalFailure()) return;
    const QString target = dialog->plan().row(0).target;
    const QString binPath = folder + "/quitting.mwbin";
    ASSERT_TRUE(window->bin()->writeBinFile(binPath));
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(QFile::exists(target));
    expectEndedClean();
    QFile saved(binPath);
    EXPECT_TRUE(saved.exists());
}

}  // namespace
