// Batch capture end to end at the card's real rate: the real main window on
// the simulated card, the simulated VTR on its RS-422 port and input 1, an
// ALE list opened as a double click in the bin opens it, the real "Go To
// Next Tape" box answered after the tape is changed. The capture page
// holds the user's choice of 8-bit YCbCr ("2vuy"), so the engine converts
// the card's "v210". ffprobe and the frame codes of each file judge what
// was written against the tape's frames, the VTR's command log when the
// deck moved.
#include "app/capture/capturesettingsstore.h"
#include "app/services/datasingleton.h"
#include "app/services/prompt.h"
#include "app/uistrings.h"
#include "app/viewer/viewer.h"
#include "app/viewer/viewerstate.h"
#include "app/widgets/qovwidgets.h"
#include "app/window/mainwindow.h"
#include "driver/sim/simsystem.h"
#include "engine/enginecapture.h"
#include "mediabin/batchcapture.h"
#include "mediabin/batchtableview.h"
#include "mediabin/binitem.h"
#include "mediabin/binmodel.h"
#include "mediabin/binpanel.h"
#include "mediabin/binview.h"
#include "mediabin/edlmodel.h"
#include "streams/records/dataeditstatus.h"
#include "streams/records/dataedl.h"
#include "streams/records/dataframeworkstatus.h"
#include "tests/app/support/deckcard/deckcardrig.h"
#include "tests/app/support/mainwindowfixture.h"
#include "tests/engine/support/capturefakerig.h"
#include "tests/engine/support/capturesimrig.h"
#include "tests/mediabin/support/binactionfixtures.h"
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

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kClipFrames = 30;
// A file past its header holds frames: five 525 "2vuy" pictures.
constexpr qint64 kSomeFrames = 5 * 720 * 2 * 486;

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
        // The user's pick in the capture page's codec menu, as it stores it.
        QMR::CaptureSettingsStore::write(QMR::CaptureSettingsStore::videoCodecMemoryKey("MOV File"), "8 bit YCbCr");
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

    QString writeList(const std::vector<ListRow>& rows = std::vector<ListRow>(std::begin(kRows), std::end(kRows))) {
        const QString path = folder + "/log.ale";
        QFile list(path);
        EXPECT_TRUE(list.open(QIODevice::WriteOnly));
        QByteArray text = "Heading\nFIELD_DELIM\tTABS\nVIDEO_FORMAT\tNTSC\nFPS\t29.97\n\nColumn\nName\tStart\tEnd\tTape\n\nData\n";
        for (const ListRow& row : rows) text += QByteArray(row.name) + '\t' + row.in + '\t' + row.out + '\t' + row.tape + '\n';
        list.write(text);
        return path;
    }
    // The list opened as a double click in the bin opens it.
    QmrBatchCapture* openList(const std::vector<ListRow>& rows = std::vector<ListRow>(std::begin(kRows),
                                                                                      std::end(kRows))) {
        const QmrEditInfo info(QmrEditInfo::kSourceBin, QmrEditInfo::kChangeLoaded, QMR::kGenreEdl, QmrViewerMode::Playback, writeList(rows),
                               0, 0, 0, 0, false, QOVTimeBase(30000, 1001));
        window->doubleClickFromBrowser(info, QMR::kGenreEdl);
        const QList<QmrBatchCapture*> dialogs = window->findChildren<QmrBatchCapture*>();
        return dialogs.size() == 1 ? dialogs.first() : nullptr;
    }
    // The tape's frame contents from in to out - 1 of a row, on the tape in
    // the deck now.
    std::vector<int64_t> tapeContents(const ListRow& row) { return tapeContents(row.in, 0, kClipFrames); }
    std::vector<int64_t> tapeContents(const char* label, int from, int frames) {
        uint64_t first = 0;
        EXPECT_TRUE(vtr.IndexOf(labelOf(label), &first)) << label;
        std::vector<int64_t> contents;
        for (int k = 0; k < frames; ++k) contents.push_back(vtr.Frame(uint64_t(int64_t(first) + from + k)).content);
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
    // Polls, the GUI's events handled before each poll, until done answers true.
    static bool pumpUntil(const std::function<bool()>& done, int ms) {
        return WaitUntil(
            [&] {
                QApplication::processEvents();
                return done();
            },
            ms);
    }
    // Row 0 chosen and "Capture Tape" pressed; whether the button was enabled.
    static bool pressCaptureTape(QmrBatchCapture* dialog) {
        dialog->table()->setCurrentIndex(dialog->model()->index(0, 0));
        QApplication::processEvents();
        const bool enabled = dialog->captureTapeButton()->isEnabled();
        dialog->captureTapeButton()->click();
        return enabled;
    }
    // "Cancel" at the next-tape box, "OK" at any other.
    void stopAtNextTape() {
        answerBoxes([](QMessageBox* box) {
            click(box, box->windowTitle() == "Go To Next Tape" ? "Cancel" : "OK");
            return true;
        });
    }
    // The user changes to tape B while the next-tape box waits, and answers
    // once the deck has been asked about it (the deck node's polled status
    // would still say the tape is out): the deck's command count right
    // after the eject.
    size_t changeToTapeB() {
        vtr.Eject();
        const size_t ejected = vtr.CommandLog().size();
        EXPECT_TRUE(WaitUntil([&] { return vtr.State() == VtrState::kNoTape; }, 10000));
        VtrTapeConfig tapeB;
        tapeB.start = VtrLabel{0, 59, 0, 2};  // another start: frames at the same label carry other codes
        vtr.InsertTape(tapeB);
        const size_t inserted = vtr.CommandLog().size();
        EXPECT_TRUE(WaitUntil([&] { return vtr.CommandLog().size() > inserted + 2; }, 5000));
        return ejected;
    }
    // Starts "Capture Tape" on row 0 and waits until row 0's file holds frames.
    void startRowZero(QmrBatchCapture* dialog) {
        pressCaptureTape(dialog);
        const QString target = dialog->plan().row(0).target;
        ASSERT_TRUE(pumpUntil(
            [&] { return dialog->model()->status(0) == "Capturing" && QFileInfo(target).size() > kSomeFrames; }, 60000))
            << dialog->statusText().toStdString();
    }
    QmrViewerState* bridge() { return window->viewer()->viewerState(); }
    // Whatever way the run ended: the dialog idle, its status line the
    // engine's own text (holding what the case names), the flags down, the
    // deck not left playing (when it answers), and its status polled again.
    void expectEnded(QmrBatchCapture* dialog, QmrViewerState* bridge, const QString& engineText,
                     bool deckAnswers = true) {
        ASSERT_TRUE(waitIdle(dialog, 30000)) << dialog->statusText().toStdString();
        QString text;
        EXPECT_TRUE(WaitUntil(
            [&] {
                QApplication::processEvents();
                StreamsDataEditStatus status;
                bridge->Query(&status);
                StreamsPath path;
                status.QueryTypePath(StreamsDataEditStatus::StatusText, path);
                char bytes[1024] = {};
                path.Get(bytes, sizeof bytes);
                text = QString::fromUtf8(bytes);
                return !text.isEmpty() && dialog->statusText() == text;
            },
            3000))
            << "status line \"" << dialog->statusText().toStdString() << "\", engine \"" << text.toStdString() << "\"";
        EXPECT_TRUE(dialog->statusText().contains(engineText))
            << dialog->statusText().toStdString() << " lacks " << engineText.toStdString();
        EXPECT_FALSE(QmrDataSingleton::isCapturing());
        EXPECT_FALSE(QmrDataSingleton::deckControlActive());
        EXPECT_FALSE(dialog->cancelButton()->isEnabled());
        EXPECT_TRUE(dialog->table()->isEnabled());
        EXPECT_TRUE(dialog->captureTapeButton()->isEnabled());
        // A deck that had stopped answering took no stop either.
        if (deckAnswers) {
            EXPECT_TRUE(WaitUntil([&] { return vtr.State() != VtrState::kPlay; }, 5000)) << VtrStateName(vtr.State());
        } else {
            vtr.SetSilent(false);
        }
        const size_t before = vtr.CommandLog().size();
        EXPECT_TRUE(pumpUntil([&] { return vtr.CommandLog().size() > before; }, 3000))
            << "the deck's polling did not resume";
    }
    bool waitIdle(QmrBatchCapture* dialog, int ms) {
        return pumpUntil([&] { return !dialog->isRunning() && dialog->captureMode() == QmrBatchCapture::kModeIdle; },
                         ms);
    }
    // ffprobe's view of a clip: 525 at 29.97 in "2vuy", the row's frames
    // (out - in, or as given), its in point as the file's timecode; its
    // codes the tape's frames.
    void expectClip(const QString& path, const ListRow& row, const std::vector<int64_t>& contents) {
        expectClip(path, row.in, contents);
    }
    void expectClip(const QString& path, const char* in, const std::vector<int64_t>& contents) {
        SCOPED_TRACE(path.toStdString());
        std::string err;
        const auto probe = Ffprobe(path.toStdString(), {"-show_streams"}, &err);
        ASSERT_FALSE(probe.empty()) << err;
        std::string timecode;
        bool video = false;
        for (const ProbeSection& s : ProbeSections(probe, "STREAM")) {
            if (s.Get("codec_type") == "video") {
                video = true;
                EXPECT_EQ(s.Get("codec_tag_string"), "2vuy");
                EXPECT_EQ(s.Get("width"), "720");
                EXPECT_EQ(s.Get("height"), "486");
                EXPECT_EQ(s.Get("r_frame_rate"), "30000/1001");
                EXPECT_EQ(s.Get("nb_frames"), std::to_string(contents.size()));
            }
            if (!s.Get("TAG:timecode").empty()) timecode = s.Get("TAG:timecode");
        }
        EXPECT_TRUE(video);
        EXPECT_EQ(timecode, in);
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
            ejectedAt = changeToTapeB();
            contents[1] = tapeContents(kRows[1]);
            continuedAt = vtr.CommandLog().size();
            click(box, "Continue");
        } else {
            click(box, "OK");
        }
        return true;
    });

    ASSERT_TRUE(pressCaptureTape(dialog));
    ASSERT_TRUE(pumpUntil(
        [&] {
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

    expectEnded(dialog, bridge(), "");
}

TEST_F(BatchCaptureRealtime, CancelWhileTheLastRowCapturesDeletesOnlyItsFile) {
    QmrBatchCapture* dialog = openList();
    ASSERT_NE(dialog, nullptr);
    const std::vector<int64_t> first = tapeContents(kRows[0]);
    stopAtNextTape();
    pressCaptureTape(dialog);
    const QString target2 = dialog->plan().row(2).target;
    // Row 2 writing: its file holds frames.
    ASSERT_TRUE(pumpUntil(
        [&] { return dialog->model()->status(2) == "Capturing" && QFileInfo(target2).size() > kSomeFrames; }, 60000))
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
    expectEnded(dialog, bridge(), "Cancel");
}

TEST_F(BatchCaptureRealtime, ADeckLeftInLocalIsAskedAboutAndCancelled) {
    vtr.SetLocal(true);
    QmrBatchCapture* dialog = openList();
    ASSERT_NE(dialog, nullptr);
    answerBoxes([&](QMessageBox* box) {
        click(box, "Cancel");
        return true;
    });
    pressCaptureTape(dialog);
    ASSERT_TRUE(pumpUntil([&] { return !boxTexts.isEmpty() && !dialog->isRunning(); }, 60000))
        << dialog->statusText().toStdString();
    ASSERT_TRUE(waitIdle(dialog, 10000));
    EXPECT_TRUE(boxTexts.first().startsWith("Device Notification")) << boxTexts.join(" | ").toStdString();
    EXPECT_EQ(dialog->statusText(), "Error Device offline");
    EXPECT_FALSE(QFile::exists(dialog->plan().row(0).target));
    expectEnded(dialog, bridge(), "Error Device offline");
}

TEST_F(BatchCaptureRealtime, ADeckSilentMidRowEndsTheRunWithAReadableFile) {
    QmrBatchCapture* dialog = openList();
    ASSERT_NE(dialog, nullptr);
    stopAtNextTape();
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
    expectEnded(dialog, bridge(), "Connection failure", false);
}

// The engine ends a run whose row lost the deck with the message a
// finished run ends with: the list's only tape ends with the warning that
// counts the clips not captured, never "Batch capture complete".
TEST_F(BatchCaptureRealtime, ALinkLostOnTheLastTapeEndsWithAWarningNotComplete) {
    QmrBatchCapture* dialog = openList({kRows[0], kRows[2]});
    ASSERT_NE(dialog, nullptr);
    const std::string grabs = TestOutputFolder("gui/batch-failed");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(grabs)));
    answerBoxes([&](QMessageBox* box) {
        box->grab().save(QString::fromStdString(grabs + "/failed_end_box.png"));
        click(box, "OK");
        return true;
    });
    startRowZero(dialog);
    if (HasFatalFailure()) return;
    vtr.SetSilent(true);
    ASSERT_TRUE(pumpUntil([&] { return !boxTexts.isEmpty() && !dialog->isRunning(); }, 60000))
        << dialog->statusText().toStdString();
    EXPECT_EQ(boxTexts,
              QStringList{"Merrow: Batch capture ended: 2 of 2 clips did not finish. Their status says why."});
    EXPECT_EQ(dialog->model()->status(0), "Connection failure");
    EXPECT_NE(dialog->model()->status(1), "Finished");
    dialog->grab().save(QString::fromStdString(grabs + "/at_failed_end.png"));
    expectEnded(dialog, bridge(), "Connection failure", false);
}

TEST_F(BatchCaptureRealtime, EscapeMidRowCancelsAndClosesTheDialogAfterTheEngineEnded) {
    QPointer<QmrBatchCapture> dialog = openList();
    ASSERT_FALSE(dialog.isNull());
    stopAtNextTape();
    startRowZero(dialog);
    if (HasFatalFailure()) return;
    const QString target = dialog->plan().row(0).target;
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &escape);
    ASSERT_TRUE(pumpUntil([&] { return dialog.isNull() || (!dialog->isVisible() && !dialog->isRunning()); }, 30000));
    if (dialog) {
        EXPECT_EQ(dialog->model()->status(0), "Cancelled");
    }
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(boxTexts.isEmpty()) << boxTexts.join(" | ").toStdString();
    if (dialog) expectEnded(dialog, bridge(), "Cancel");
}

TEST_F(BatchCaptureRealtime, QuittingMidRowCancelsTheBatchBeforeTheBinIsSaved) {
    QmrBatchCapture* dialog = openList();
    ASSERT_NE(dialog, nullptr);
    stopAtNextTape();
    startRowZero(dialog);
    if (HasFatalFailure()) return;
    const QString target = dialog->plan().row(0).target;
    const QString binPath = folder + "/quitting.mwbin";
    ASSERT_TRUE(window->bin()->writeBinFile(binPath));
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_FALSE(QmrDataSingleton::isCapturing());
    EXPECT_FALSE(QmrDataSingleton::deckControlActive());
    EXPECT_TRUE(WaitUntil([&] { return vtr.State() != VtrState::kPlay; }, 5000)) << VtrStateName(vtr.State());
    QFile saved(binPath);
    EXPECT_TRUE(saved.exists());
}

TEST_F(BatchCaptureRealtime, ACueParkingOffEndsItsRowAndTheNextRowIsCaptured) {
    QmrBatchCapture* dialog = openList();
    ASSERT_NE(dialog, nullptr);
    const std::vector<int64_t> third = tapeContents(kRows[2]);
    VtrOptions options = vtr.Options();
    options.cueOffset = 20;
    vtr.SetOptions(options);
    stopAtNextTape();
    pressCaptureTape(dialog);
    // The deck parks right again once the row has given up.
    ASSERT_TRUE(pumpUntil([&] { return dialog->model()->status(0) == "Seek failure"; }, 60000))
        << dialog->model()->status(0).toStdString() << " / " << dialog->statusText().toStdString();
    options.cueOffset = 0;
    vtr.SetOptions(options);
    ASSERT_TRUE(pumpUntil([&] { return !boxTexts.isEmpty() && !dialog->isRunning(); }, 60000))
        << dialog->statusText().toStdString();
    EXPECT_EQ(dialog->model()->status(2), "Finished");
    expectClip(dialog->plan().row(2).target, kRows[2], third);
    expectEnded(dialog, bridge(), "");
}

// A capture engine whose clip write stalls once, as a slow disk does; it
// keeps for the test the drops it had counted at its latest write.
class StallingCapture : public EngineCapture {
public:
    StallingCapture(int64_t at, int ms, std::atomic<int64_t>* drops) : m_at(at), m_ms(ms), m_drops(drops) {}
    int WriteFileFrame(StreamsDataFrame* frame) override {
        if (++m_writes == m_at) QOVTime::SleepMilliseconds(m_ms);
        const int written = EngineCapture::WriteFileFrame(frame);
        StreamsDataFrameworkStatus status;
        Query(&status);
        *m_drops = status.GetType64(StreamsDataFrameworkStatus::Drops);
        return written;
    }

private:
    int64_t m_at;
    int m_ms;
    std::atomic<int64_t>* m_drops;
    int64_t m_writes = 0;
};

// The real bridge, whose capture engines stall.
class StallingBridge : public QmrViewerState {
public:
    StallingBridge(StreamsLib* output, std::atomic<int64_t>* drops) : QmrViewerState(output), m_drops(drops) {}

protected:
    std::unique_ptr<StreamsLib> createEngine(bool capture) override {
        if (!capture) return QmrViewerState::createEngine(false);
        return std::make_unique<StallingCapture>(10, 1600, m_drops);
    }

private:
    std::atomic<int64_t>* m_drops;
};

TEST_F(BatchCaptureRealtime, AWriteStallWithStopOnDropsEndsTheRowWithEveryDeliveredFrameKept) {
    // The viewer alone, on a bridge of the test's: the window lets the card go.
    window.reset();
    QSettings().setValue(QMR::uiStrings["prefs_stop_on_capture_or_output_dropped_frame_key"], int(Qt::Checked));
    std::atomic<int64_t> drops{0};
    QmrViewer viewer(nullptr, nullptr, Qt::WindowFlags(), 0, QmrViewerMode::Capture,
                     [&](StreamsLib* screen) { return std::make_unique<StallingBridge>(screen, &drops); });
    viewer.show();
    // As a user does, the capture waits for the deck to show online: the
    // viewer's deck node has just opened and its link is not up yet.
    ASSERT_TRUE(pumpUntil([&] { return viewer.viewerState()->deckOnline(); }, 10000));
    // Three seconds: the frames the card keeps through the stall, the
    // frames it drops, and frames after them all fall inside the row.
    const ListRow row{"stall", "01:00:10;00", "01:00:13;00", "A"};
    QPointer<QmrBatchCapture> dialog = new QmrBatchCapture(writeList({row}), nullptr, &viewer);
    dialog->show();
    answerBoxes([&](QMessageBox* box) {
        click(box, "OK");
        return true;
    });
    dialog->table()->setCurrentIndex(dialog->model()->index(0, 0));
    QApplication::processEvents();
    dialog->captureClipButton()->click();
    ASSERT_TRUE(waitIdle(dialog, 60000)) << dialog->statusText().toStdString();
    EXPECT_EQ(dialog->model()->status(0), "Dropped frames");
    expectEnded(dialog, viewer.viewerState(), "Dropped frames");

    // Every frame the card delivered is in the file, the gaps the drops the
    // engine counted.
    std::string err;
    const std::vector<int64_t> codes = FileFrameCodes(dialog->plan().row(0).target.toStdString(), &err);
    ASSERT_GT(codes.size(), 1u) << err;
    uint64_t in = 0;
    ASSERT_TRUE(vtr.IndexOf(labelOf(row.in), &in));
    EXPECT_EQ(codes.front(), int64_t(vtr.Frame(in).content));
    int64_t gaps = 0;
    for (size_t i = 1; i < codes.size(); ++i) {
        ASSERT_GT(codes[i], codes[i - 1]) << "frame " << i << " repeated or out of order";
        gaps += codes[i] - codes[i - 1] - 1;
    }
    EXPECT_GT(drops.load(), 0);
    EXPECT_EQ(gaps, drops.load());
    delete dialog.data();
}

TEST_F(BatchCaptureRealtime, TheBinsOfflineItemsAreCapturedWithHandlesOntoTheirOwnItems) {
    // Logged, never captured: tape B's clip first in the bin, then A's.
    const QString pathB = folder + "/fromB.mov";
    const QString pathA = folder + "/fromA.mov";
    using namespace binactions;
    auto logged = [](const QString& path, const char* tape, const char* in, const char* out) {
        return itemRecord(path, {{kRate, "29.97"}, {kDropFrame, "Yes"}, {kTape, tape}, {kMediaIn, in},
                                 {kMediaOut, out}, {kMediaDuration, "00:00:01;00"}, {kGenre, "Video"},
                                 {kOnline, "No"}});
    };
    window->bin()->addBinItems(QVariantList{logged(pathB, "B", "01:00:05;00", "01:00:05;29"),
                                            logged(pathA, "A", "01:00:10;00", "01:00:10;29")});
    drainProbes();
    ASSERT_EQ(window->bin()->filePaths().size(), 2);
    const auto textOf = [&](const QString& path, int position) {
        return window->bin()->model()->textAt(window->bin()->view()->itemForPath(path), position);
    };
    const QString idA = textOf(pathA, QmrBrowserItem::Id);
    const QString idB = textOf(pathB, QmrBrowserItem::Id);
    ASSERT_NE(idA, idB);
    selectAllItems(*window->bin());

    const std::vector<int64_t> contentsA = tapeContents("01:00:10;00", -10, kClipFrames + 20);
    std::vector<int64_t> contentsB;
    QStringList addedPaths;
    QPointer<QmrBatchCapture> dialog;
    // The modal dialog runs inside the action: the test acts from a timer.
    QTimer driver;
    bool started = false, closed = false;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (!dialog) {
            const QList<QmrBatchCapture*> dialogs = window->findChildren<QmrBatchCapture*>();
            if (dialogs.size() != 1 || !dialogs.first()->isVisible()) return;
            dialog = dialogs.first();
            QObject::connect(dialog, &QmrBatchCapture::addItemToBin,
                             [&](const QVariantMap& clip) { addedPaths << clip.value("file_path").toString(); });
        }
        if (!started) {
            started = true;
            dialog->table()->setCurrentIndex(dialog->model()->index(0, 0));
            dialog->captureTapeButton()->click();
            return;
        }
        if (!closed && boxTexts.size() >= 2 && !dialog->isRunning() &&
            dialog->captureMode() == QmrBatchCapture::kModeIdle) {
            closed = true;
            expectEnded(dialog, bridge(), "");
            dialog->reject();
        }
    });
    driver.start(50);
    answerBoxes([&](QMessageBox* box) {
        if (box->windowTitle() == "Go To Next Tape") {
            changeToTapeB();
            contentsB = tapeContents("01:00:05;00", -10, kClipFrames + 20);
            click(box, "Continue");
        } else {
            click(box, "OK");
        }
        return true;
    });
    OptionsAnswer options(10, false);
    window->bin()->batchCaptureSelected();
    driver.stop();
    EXPECT_EQ(options.answered, 1);
    ASSERT_TRUE(closed) << boxTexts.join(" | ").toStdString();
    EXPECT_TRUE(boxTexts[0].contains("\"B\"")) << boxTexts.join(" | ").toStdString();

    // A before B, each 10 frames early and late, onto its own item.
    EXPECT_EQ(addedPaths, (QStringList{pathA, pathB}));
    expectClip(pathA, "01:00:09;20", contentsA);
    expectClip(pathB, "01:00:04;20", contentsB);
    ASSERT_TRUE(WaitUntil(
        [&] {
            QApplication::processEvents();
            drainProbes();
            return textOf(pathA, QmrBrowserItem::Online).contains("Yes") &&
                   textOf(pathB, QmrBrowserItem::Online).contains("Yes");
        },
        10000));
    EXPECT_EQ(window->bin()->filePaths().size(), 2) << "no item added";
    EXPECT_EQ(textOf(pathA, QmrBrowserItem::Id), idA);
    EXPECT_EQ(textOf(pathB, QmrBrowserItem::Id), idB);
}

}  // namespace
