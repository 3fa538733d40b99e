// The capture setup page on the simulated card, offscreen: loading the
// stored choices, the codec memory across rasters and cards, the card
// opened but never taken, the real pop-up menus, the plus buttons, the
// scripting entry, the lock while capturing and the disk-full stop.
#include "app/capture/capturesettingsstore.h"
#include "app/capture/capturesetup.h"
#include "app/capture/qmrmenulabel.h"
#include "app/guiwindows.h"
#include "app/services/datasingleton.h"
#include "app/uistrings.h"
#include "app/widgets/qovcombobox.h"
#include "app/widgets/qovmenu.h"
#include "app/widgets/qovwidgets.h"
#include "card/devicefactory.h"
#include "card/streamsdevice.h"
#include "driver/sim/simsystem.h"
#include "streams/clip/streamspack.h"
#include "streams/records/datadevice.h"
#include "streams/values/fourcc.h"
#include "tests/app/support/heldpack.h"
#include "tests/app/support/qstringprinter.h"
#include "tests/app/support/widgetevents.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include <sys/mount.h>
#include <unistd.h>

namespace {

// What a call writes to the process's standard error (the debug output).
template <typename F>
std::string capturedStderr(F&& call) {
    // Empties what stderr may still hold, so that earlier text does not land in the temporary
    // file.
    std::fflush(stderr);
    std::FILE* file = std::tmpfile();
    // Keeps a second descriptor to the real standard error. The redirection is made at descriptor
    // level, so it also catches output that does not go through this stderr stream.
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(file), STDERR_FILENO);
    call();
    // Flushed again before the switch back; otherwise buffered text of the call could miss the
    // file.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    // The duplicated descriptors share one file position, which the writes have left at the end.
    std::rewind(file);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    return text;
}

using QMR::CaptureSettingsStore;

constexpr int kFormat525i2997 = 2;
constexpr int kFormat720p5994 = 14;
constexpr int kFormat1080i2997 = 17;
// Serves both as the menu item's text and as the value of the codec memory. The tests rely on the
// menu offering it at 1080i and not at 525i, at 720p or without a card.
constexpr char kDnxhd[] = "AVID DNxHD 1080i 145Mbit";

QString stored(const char* key) {
    // The fallback text tells a key that was never written from one that holds an empty text.
    return CaptureSettingsStore::readText(key, "absent");
}

// Gives each test an empty store and a machine with one simulated card set to 1080i. The test
// changes the card through setCardFormat, and the page sees the change at its next updateTimer,
// which the tests call themselves instead of waiting for the two-second timer.
class CaptureSetupPage : public testing::Test {
protected:
    void SetUp() override {
        // The page as it is once the codec pack's list is complete (one
        // case builds it before).
        QmrDataSingleton::codecPack()->WaitOpened();
        QSettings().clear();
        sim().Reset();
        // This id names the card to the simulator, for unplugging or reading registers. The page
        // and the device factory use the board index instead, which is 0 for this card.
        m_card = sim().AddCard("heron");
        ASSERT_NE(m_card, 0);
        setCardFormat(0, kFormat1080i2997);
    }
    void TearDown() override {
        // The page and the test's own nodes let go of the card before the simulator is reset. The
        // store is cleared last, so nothing saved on the way reaches the next test.
        m_page.reset();
        m_setters.clear();
        sim().Reset();
        QSettings().clear();
    }

    static SimSystem& sim() { return SimSystem::Get(); }

    // The card's format and frame-buffer format set as a capture sets them,
    // through a node of the test's own.
    void setCardFormat(int board, int format, uint32_t pixelFormat = StreamsFourccCode("2vuy")) {
        // An ASSERT in here leaves only this helper: the test is marked as failed, but its body
        // goes on.
        StreamsDeviceFactory factory;
        std::unique_ptr<StreamsDevice> node(factory.CreateDevice(uint32_t(board), StreamsDeviceFactory::kCardNodeFlag));
        ASSERT_TRUE(node);
        StreamsDataDevice device;
        device.SetType64(StreamsDataDevice::Board, board);
        node->Set(&device);
        // Opened with 0 the node does not claim the card, so it can stand beside the page or a
        // viewer. ThePageNeverTakesTheCard opens with 1, which shuts out a second taker.
        ASSERT_EQ(node->OpenDevice(0), 0);
        ASSERT_TRUE(node->SetVideoFormat(format)) << format;
        ASSERT_TRUE(node->SetPixelFormat(StreamsFourcc(pixelFormat).GetPixelFormat()));
        // The node stays open until the test ends or clears the list, as the tests do before they
        // unplug the card or start over with another pixel format.
        m_setters.push_back(std::move(node));
    }

    QmrCaptureSetup& makePage(int card = 0) {
        // The new page is complete before the old one is destroyed, so two pages exist for a
        // moment. References from an earlier call are dangling afterwards.
        m_page = std::make_unique<QmrCaptureSetup>(nullptr, card);
        return *m_page;
    }

    // Opens a menu by a press on its label and, in the real pop-up, chooses
    // the item of that text (Escape for an empty text).
    static void pick(QmrCaptureSetup& page, QmrMenuLabel* label, const QString& text) {
        // Queued before the press, because the open pop-up runs an event loop of its own and the
        // press returns only when the menu has closed. The timer fires inside that loop and finds
        // the pop-up active.
        QTimer::singleShot(0, [text] {
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_TRUE(popup) << "no pop-up";
            if (text.isEmpty()) {
                QTest::keyClick(popup, Qt::Key_Escape);
                return;
            }
            for (QAction* action : popup->actions()) {
                if (action->text() == text) {
                    // Highlights the item and confirms it by key, so the choice goes through the
                    // menu's own handling rather than a direct trigger of the action.
                    popup->setActiveAction(action);
                    QTest::keyClick(popup, Qt::Key_Return);
                    // A disabled item does not close the menu.
                    if (popup->isVisible()) QTest::keyClick(popup, Qt::Key_Escape);
                    return;
                }
            }
            // The menu must close before the failure is reported, or its event loop would keep the
            // test waiting for good.
            popup->close();
            FAIL() << "no item " << text.toStdString();
        });
        testsupport::mousePress(label, QPoint(2, 2));
        (void)page;
    }

    SimCardId m_card = 0;
    std::vector<std::unique_ptr<StreamsDevice>> m_setters;
    std::unique_ptr<QmrCaptureSetup> m_page;
};

TEST_F(CaptureSetupPage, AnEmptyStoreGivesTheDefaultsAndWritesNoCodecMemory) {
    // A card index of -1 builds the page without a card.
    QmrCaptureSetup& page = makePage(-1);
    EXPECT_EQ(page.objectName(), "Capture");
    EXPECT_EQ(page.deviceIndex(), -1);
    EXPECT_FALSE(page.deviceOpen());
    EXPECT_EQ(page.fileTypeMenu()->currentText(), "MOV File");
    EXPECT_EQ(page.fileTypeLabel()->text(), "MOV");
    // The name joins the file name, reel, scene and take with underscores. Here the reel is empty
    // and the scene is not used, which leaves "untitled" and the default take "01".
    EXPECT_EQ(page.clipNameEdit()->text(), "untitled_01.mov");
    EXPECT_EQ(page.videoCodecMenu()->currentText(), "8 bit YCbCr");
    EXPECT_EQ(page.videoCodecLabel()->text(), "8b YCbCr");
    EXPECT_EQ(page.audioCodecMenu()->currentText(), "24 bit LE PCM");
    EXPECT_EQ(page.audioCodecLabel()->text(), "24b LE PCM");
    EXPECT_TRUE(page.refreshTimer()->isActive());
    EXPECT_EQ(page.refreshTimer()->interval(), 2000);
    EXPECT_EQ(stored("video_format_fcc"), QString::number(StreamsFourccCode("2vuy")));
    // The store's own default for this key is "twos"; the page has replaced it with the code of
    // the item its menu shows.
    EXPECT_EQ(stored("audio_format_fcc"), QString::number(StreamsFourccCode("42ni")));
    EXPECT_EQ(stored("full_clip_name"), "untitled_01.mov");
    EXPECT_EQ(stored("type_index"), "absent") << "written by the user's changes only";
    EXPECT_EQ(stored("video_codec_MOV File"), "absent") << "a choice the user did not make";
    QMR::CaptureSettings settings;
    QmrCaptureSetup::readCaptureSettings(settings);
    EXPECT_EQ(settings.fileExtension, "mov");
    EXPECT_EQ(settings.videoFormatFourcc, StreamsFourccCode("2vuy"));
}

// While the stored settings load, the fields' and boxes' changes fire
// their saves, and those write nothing: each finds the store as the load
// began. Once loaded, a change is saved at once.
TEST_F(CaptureSetupPage, NothingIsSavedWhileTheStoredSettingsLoad) {
    QmrCaptureSetup& page = makePage(-1);
    EXPECT_EQ(page.fileNameEdit()->text(), "untitled");
    EXPECT_EQ(stored("file_name"), "absent") << "the shown default is not a choice";
    // What the store holds when the next card is acquired.
    CaptureSettingsStore::write("reel_name", "R1");
    CaptureSettingsStore::write("scene_name", "S2");
    CaptureSettingsStore::write("use_scene_in_clip_name", 2);
    CaptureSettingsStore::write("use_take_in_clip_name", 0);
    // No name the page could put together from these fields, so a save made too early would
    // replace it and show up.
    CaptureSettingsStore::write("full_clip_name", "stale.mov");
    const auto snapshot = [] {
        return stored("full_clip_name") + "|" + stored("file_name") + "|" + stored("reel_name") + "|" +
               stored("use_take_in_clip_name");
    };
    const QString before = snapshot();
    QStringList seen;
    // Runs inside the very change that fires the signal, so it sees the store in the middle of the
    // load and not only at its end.
    const auto record = [&] { seen << snapshot(); };
    QObject::connect(page.clipNameEdit(), &QLineEdit::textChanged, record);
    QObject::connect(page.reelEdit(), &QLineEdit::textChanged, record);
    QObject::connect(page.useTakeBox(), &QovCheckBox::stateChanged, record);
    page.acquireDevice(0);
    EXPECT_EQ(page.reelEdit()->text(), "R1");
    EXPECT_EQ(page.useTakeBox()->checkState(), Qt::Unchecked);
    // Without this the loop below could pass over an empty list and prove nothing.
    ASSERT_GE(seen.size(), 3) << "the load changed the fields";
    for (const QString& state : seen) EXPECT_EQ(state, before);
    EXPECT_EQ(snapshot(), before);

    page.updateTimer();
    // File name, reel and scene are joined; the take is left out because its box was stored as 0.
    EXPECT_EQ(stored("full_clip_name"), "untitled_R1_S2.mov");
    page.reelEdit()->setText("R3");
    EXPECT_EQ(stored("reel_name"), "R3");
}

TEST_F(CaptureSetupPage, TheStoredFileTypeIndexSelects) {
    const struct {
        int stored;
        const char* type;
        const char* clipName;
    } rows[] = {{-1, "MOV File", "untitled_01.mov"},
                {-7, "MOV File", "untitled_01.mov"},
                {1, "DPX File", "untitled_01_.dpx"},
                {3, "Targa File", "untitled_01_.tga"},
                {4, "BMP File", "untitled_01_.bmp"},
                {99, "BMP File", "untitled_01_.bmp"}};
    for (const auto& row : rows) {
        // The page of the round before has saved its own names and codes, which would otherwise
        // count as stored choices in this one.
        QSettings().clear();
        CaptureSettingsStore::write("type_index", row.stored);
        QmrCaptureSetup& page = makePage(-1);
        EXPECT_EQ(page.fileTypeMenu()->currentText(), row.type) << row.stored;
        EXPECT_EQ(page.clipNameEdit()->text(), row.clipName) << row.stored;
    }
}

// The decision: the memory holds the user's pick. A raster without it
// offers the default for now and the memory stays; the raster back, the
// pick is back at the next tick.
TEST_F(CaptureSetupPage, CodecMemorySurvivesARasterWithoutIt) {
    // Stands for a pick from an earlier session, made when the card had a raster that offers this
    // codec.
    CaptureSettingsStore::write("video_codec_MOV File", kDnxhd);
    setCardFormat(0, kFormat525i2997);
    QmrCaptureSetup& page = makePage(0);
    ASSERT_TRUE(page.deviceOpen());
    EXPECT_EQ(page.videoCodecMenu()->currentText(), "8 bit YCbCr");
    EXPECT_EQ(stored("video_format_fcc"), QString::number(StreamsFourccCode("2vuy")));
    // The visible choice and its fourcc have fallen back, but the memory has not been overwritten
    // by that fallback.
    EXPECT_EQ(stored("video_codec_MOV File"), kDnxhd);

    setCardFormat(0, kFormat1080i2997);
    // The page learns of a new raster only at a tick, which compares the card with what the menus
    // were built for and fills them again.
    page.updateTimer();
    EXPECT_EQ(page.videoCodecMenu()->currentText(), kDnxhd);
    EXPECT_EQ(page.videoCodecLabel()->text(), "DNxHD 145Mbit");
    EXPECT_EQ(stored("video_format_fcc"), QString::number(StreamsFourccCode("AVdn")));
    EXPECT_EQ(stored("video_format_codec_flag"), "x=1920;y=1080;xprime=1920;yprime=1080");
    QMR::CaptureSettings settings;
    QmrCaptureSetup::readCaptureSettings(settings);
    EXPECT_EQ(settings.videoFormatFourcc, StreamsFourccCode("AVdn"));
    // The default of this number is -1, so anything from 0 up shows that a codec's number was
    // stored and read back.
    EXPECT_GE(settings.videoCodecNumber, 0);

    // A 720 raster keeps what still exists: the built-in format chosen
    // before the rebuild.
    setCardFormat(0, kFormat720p5994);
    page.updateTimer();
    EXPECT_EQ(page.videoCodecMenu()->currentText(), "8 bit YCbCr");
    EXPECT_EQ(stored("video_codec_MOV File"), kDnxhd);
}

// A batch from tape marks only the process-wide capture flag. Until it
// ends, a new raster at the card neither rebuilds the menus nor stores a
// codec (each store flushes the settings file to disk on the GUI thread,
// behind the batch's own writes); the first tick after it does.
TEST_F(CaptureSetupPage, ARunningBatchKeepsTheMenusAndTheStoreUntilItEnds) {
    CaptureSettingsStore::write("video_codec_MOV File", kDnxhd);
    setCardFormat(0, kFormat525i2997);
    QmrCaptureSetup& page = makePage(0);
    ASSERT_TRUE(page.deviceOpen());
    ASSERT_EQ(page.videoCodecMenu()->currentText(), "8 bit YCbCr");
    const QString twoVuy = QString::number(StreamsFourccCode("2vuy"));
    ASSERT_EQ(stored("video_format_fcc"), twoVuy);

    // The flag belongs to the whole process, so the guard lowers it at the end of the scope; left
    // up, it would hold the menus of every later test.
    struct Flag {
        Flag() { QmrDataSingleton::setCapturing(true); }
        ~Flag() { QmrDataSingleton::setCapturing(false); }
    };
    {
        const Flag batch;
        setCardFormat(0, kFormat1080i2997);
        // This tick sees the 1080i card that would bring the remembered codec back, yet it must
        // leave both menu and store alone.
        page.updateTimer();
        EXPECT_EQ(page.videoCodecMenu()->currentText(), "8 bit YCbCr");
        EXPECT_EQ(stored("video_format_fcc"), twoVuy);
    }
    page.updateTimer();
    EXPECT_EQ(page.videoCodecMenu()->currentText(), kDnxhd);
    EXPECT_EQ(stored("video_format_fcc"), QString::number(StreamsFourccCode("AVdn")));
}

TEST_F(CaptureSetupPage, NoCardOrNoSignalKeepTheMemory) {
    CaptureSettingsStore::write("video_codec_MOV File", kDnxhd);
    QmrCaptureSetup& page = makePage(0);
    EXPECT_EQ(page.videoCodecMenu()->currentText(), kDnxhd);

    // No signal at the input changes nothing: the card's format is what
    // the capture set.
    ASSERT_TRUE(sim().SetNoSignal(m_card, 1));
    // The raster comes from the format set on the card and not from what arrives at the input, so
    // a lost signal gives no reason to rebuild.
    page.updateTimer();
    EXPECT_EQ(page.videoCodecMenu()->currentText(), kDnxhd);

    // The test's own node on the card is closed before the card disappears.
    m_setters.clear();
    ASSERT_TRUE(sim().Unplug(m_card));
    page.updateTimer();
    EXPECT_EQ(page.videoCodecMenu()->findText(kDnxhd), -1) << "1 x 1 offers no DNxHD";
    EXPECT_EQ(page.videoCodecMenu()->currentText(), "8 bit YCbCr");
    EXPECT_EQ(stored("video_codec_MOV File"), kDnxhd);

    ASSERT_TRUE(sim().Replug(m_card));
    // The card is given its format again through a new node, since the earlier one was closed
    // before the unplugging.
    setCardFormat(0, kFormat1080i2997);
    page.updateTimer();
    EXPECT_EQ(page.videoCodecMenu()->currentText(), kDnxhd);
}

TEST_F(CaptureSetupPage, AV210CardChoosesTenBitYCbCr) {
    // Drops the node with which SetUp chose 2vuy, so that only the new one sets the card's pixel
    // format.
    m_setters.clear();
    setCardFormat(0, kFormat1080i2997, StreamsFourccCode("v210"));
    QmrCaptureSetup& page = makePage(0);
    EXPECT_EQ(page.videoCodecMenu()->currentText(), "10 bit YCbCr");
    EXPECT_EQ(page.videoCodecLabel()->text(), "10b YCbCr");
}

// Picks in the real pop-ups: the file type switches the menus, the codec
// picked in MOV comes back after DPX, Escape changes nothing.
TEST_F(CaptureSetupPage, ChoicesInThePopUpMenus) {
    QmrCaptureSetup& page = makePage(0);
    // Unlike a fallback, a pick in the pop-up counts as the user's own and goes into the memory of
    // the current file type.
    pick(page, page.videoCodecLabel(), "Cineform Encoder");
    EXPECT_EQ(page.videoCodecMenu()->currentText(), "Cineform Encoder");
    EXPECT_EQ(stored("video_codec_MOV File"), "Cineform Encoder");
    EXPECT_EQ(page.videoCodecLabel()->text(), "Cineform");

    pick(page, page.fileTypeLabel(), "DPX File");
    EXPECT_EQ(page.fileTypeLabel()->text(), "DPX");
    EXPECT_EQ(page.clipNameEdit()->text(), "untitled_01_.dpx");
    // DPX has a codec menu of its own and no memory yet, so it shows its default. That default is
    // stored as the current format but not as a memory, as the "absent" below checks.
    EXPECT_EQ(page.videoCodecMenu()->currentText(), "10 bit BE RGB");
    EXPECT_EQ(page.audioCodecMenu()->currentText(), "24 bit LE PCM");
    EXPECT_EQ(stored("file_ext"), "dpx");
    EXPECT_EQ(stored("file_type"), "DPX File");
    EXPECT_EQ(stored("video_format_fcc"), QString::number(StreamsFourccCode("R10k")));
    EXPECT_EQ(stored("video_codec_DPX File"), "absent");
    // Only types that write one file per frame have a sequence folder, named like the clip without
    // its extension; back at MOV it is empty.
    EXPECT_TRUE(page.sequenceFolder().endsWith("untitled_01_"));

    pick(page, page.fileTypeLabel(), "MOV File");
    EXPECT_EQ(page.videoCodecMenu()->currentText(), "Cineform Encoder");
    EXPECT_EQ(page.clipNameEdit()->text(), "untitled_01.mov");
    EXPECT_EQ(page.sequenceFolder(), "");

    pick(page, page.audioCodecLabel(), "32 bit LE float PCM");
    EXPECT_EQ(page.audioCodecLabel()->text(), "32b LE fPCM");
    EXPECT_EQ(stored("audio_codec_MOV File"), "32 bit LE float PCM");
    EXPECT_EQ(stored("audio_format_fcc"), QString::number(StreamsFourccCode("23lf")));

    // Closed without a choice: nothing changes, and no fault is reported.
    const std::string said = capturedStderr([&] { pick(page, page.videoCodecLabel(), ""); });
    // Closing a menu without a choice is an ordinary outcome and must leave no message from
    // postMenu in the debug output.
    EXPECT_EQ(said.find("postMenu"), std::string::npos) << said;
    EXPECT_EQ(page.videoCodecMenu()->currentText(), "Cineform Encoder");
    pick(page, page.videoCodecLabel(), "- Cineform -");  // a title cannot be chosen
    EXPECT_EQ(page.videoCodecMenu()->currentText(), "Cineform Encoder");
}

TEST_F(CaptureSetupPage, AboutAndConfigureFollowTheChosenItem) {
    QmrCaptureSetup& page = makePage(0);
    QovMenu* menu = page.videoCodecMenu();
    for (int i = 0; i < menu->count(); ++i) {
        // Titles are disabled items and cannot become the current choice, so they are passed over.
        if (!menu->isItemEnabled(i)) continue;
        menu->setCurrentIndex(i);
        const QVariantMap data = menu->itemData(i).toMap();
        // An item without the key reads as false, so the button has to be disabled for it as well.
        EXPECT_EQ(page.aboutButton()->isEnabled(), data.value("about_avail").toBool())
            << menu->itemText(i).toStdString();
        EXPECT_EQ(page.configureButton()->isEnabled(), data.value("config_avail").toBool());
    }
}

TEST_F(CaptureSetupPage, AcquireAndRelease) {
    ASSERT_NE(sim().AddCard("heron"), 0);
    setCardFormat(1, kFormat720p5994);
    QmrCaptureSetup& page = makePage(-1);
    // Without a card there is no raster, so the menu lacks the codecs that need one. The same
    // search succeeds below, once card 1 with its 720p format is acquired and a tick has passed.
    EXPECT_EQ(page.videoCodecMenu()->findText("AVID DNxHD 720p 145Mbit"), -1);

    // An acquire of a new card reloads what is stored.
    CaptureSettingsStore::write("reel_name", "R7");
    page.acquireDevice(1);
    EXPECT_EQ(page.deviceIndex(), 1);
    EXPECT_TRUE(page.deviceOpen());
    EXPECT_EQ(page.reelEdit()->text(), "R7");
    page.updateTimer();
    EXPECT_NE(page.videoCodecMenu()->findText("AVID DNxHD 720p 145Mbit"), -1);

    // The same card again: nothing reloads.
    CaptureSettingsStore::write("reel_name", "R8");
    // The store says R8 by now, but acquiring the card already held is no new start, and the field
    // keeps R7.
    page.acquireDevice(1);
    EXPECT_EQ(page.reelEdit()->text(), "R7");

    // A release that names another card than the page's own changes nothing; the release of card 1
    // below closes the device and stops the timer.
    page.releaseDevice(0);
    EXPECT_EQ(page.deviceIndex(), 1);
    EXPECT_TRUE(page.refreshTimer()->isActive());
    page.releaseDevice(1);
    EXPECT_EQ(page.deviceIndex(), -1);
    EXPECT_FALSE(page.deviceOpen());
    EXPECT_FALSE(page.refreshTimer()->isActive());

    // Acquiring after a release starts the timer again, and the next tick offers the codecs of
    // card 0's 1080i raster.
    page.acquireDevice(0);
    EXPECT_TRUE(page.refreshTimer()->isActive());
    page.updateTimer();
    EXPECT_NE(page.videoCodecMenu()->findText(kDnxhd), -1);
}

// The page only reads the card: a viewer's node that took the card (its
// RS-422 port on for the deck) keeps it and its port through the page's
// construction, refreshes, release and deletion.
TEST_F(CaptureSetupPage, ThePageNeverTakesTheCard) {
    constexpr uint32_t kSerialControlRegister = 72;
    constexpr uint32_t kSerialEnabled = 1;
    StreamsDeviceFactory factory;
    std::unique_ptr<StreamsDevice> viewer(factory.CreateDevice(0, StreamsDeviceFactory::kCardNodeFlag));
    ASSERT_TRUE(viewer);
    StreamsDataDevice device;
    device.SetType64(StreamsDataDevice::Board, 0);
    device.SetType64(StreamsDataDevice::AppKey, StreamsFourccCode("QmrV"));
    device.SetType64(StreamsDataDevice::Direction, kDeviceDirectionCapture);
    viewer->Set(&device);
    // Opened with 1 the viewer's node claims the card under its application key. The register
    // check below makes sure the serial port is on before the page appears, so a port found off
    // later would be the page's doing.
    ASSERT_EQ(viewer->OpenDevice(1), 0);
    ASSERT_EQ(sim().Reg(m_card, kSerialControlRegister) & kSerialEnabled, kSerialEnabled);

    auto page = std::make_unique<QmrCaptureSetup>(nullptr, 0);
    EXPECT_TRUE(page->deviceOpen());
    page->updateTimer();
    page->releaseDevice(0);
    page->acquireDevice(0);
    // Deletes the page with the card acquired a second time, so the destructor's own release is
    // covered too.
    page.reset();
    EXPECT_EQ(sim().Reg(m_card, kSerialControlRegister) & kSerialEnabled, kSerialEnabled) << "the deck's port stays on";
    EXPECT_EQ(viewer->GetVideoFormat(), kFormat1080i2997);

    // Still the viewer's: another taker is refused.
    std::unique_ptr<StreamsDevice> other(factory.CreateDevice(0, StreamsDeviceFactory::kCardNodeFlag));
    // Only the application key differs from the viewer's request, so the refusal comes from the
    // claim that the viewer still holds.
    device.SetType64(StreamsDataDevice::AppKey, StreamsFourccCode("Othr"));
    other->Set(&device);
    EXPECT_NE(other->OpenDevice(1), 0);
    other->Close();
    viewer->Close();
}

TEST_F(CaptureSetupPage, NamingFollowsTheFields) {
    QmrCaptureSetup& page = makePage(-1);
    page.reelEdit()->setText("001");
    page.sceneEdit()->setText("A");
    // The reel is used by default and the scene is not, so "001" enters the name and "A" waits
    // until its box is checked.
    EXPECT_EQ(page.clipNameEdit()->text(), "untitled_001_01.mov");
    EXPECT_EQ(stored("reel_name"), "001");
    page.useSceneBox()->setCheckState(Qt::Checked);
    EXPECT_EQ(page.clipNameEdit()->text(), "untitled_001_A_01.mov");
    EXPECT_EQ(stored("use_scene_in_clip_name"), "2");
    page.useFileNameBox()->setCheckState(Qt::Unchecked);
    EXPECT_EQ(stored("use_file_name"), "0");
    EXPECT_EQ(page.clipNameEdit()->text(), "001_A_01.mov");

    page.takeEdit()->setText("07");
    // Return in the scene field starts a new count of takes, here from 07 back to 01.
    QTest::keyClick(page.sceneEdit(), Qt::Key_Return);
    EXPECT_EQ(page.takeEdit()->text(), "01");

    // Separators and control characters are refused as typed or pasted.
    page.fileNameEdit()->setText("shot");
    // Each key arrives by itself, so only the two separators are lost and "a" and "b" are kept.
    QTest::keyClicks(page.fileNameEdit(), "/a\\b");
    EXPECT_EQ(page.fileNameEdit()->text(), "shotab");
    page.fileNameEdit()->selectAll();
    // An insertion is judged as one piece: the slash refuses all of "x/y", and the selected text
    // it would have replaced stays.
    page.fileNameEdit()->insert("x/y");
    EXPECT_EQ(page.fileNameEdit()->text(), "shotab");
}

// Ctrl counts only on a plus button; the call after a capture advances.
TEST_F(CaptureSetupPage, CtrlOnAPlusButtonAgainstTheCallAfterACapture) {
    QmrCaptureSetup& page = makePage(-1);
    page.takeEdit()->setText("04");
    // The tests address the plus buttons by index: 0 is the file name's, 1 the reel's and 3 the
    // take's.
    QovPushButton* takePlus = page.plusButton(3);
    QTest::mouseClick(takePlus, Qt::LeftButton);
    EXPECT_EQ(page.takeEdit()->text(), "05");
    QTest::mouseClick(takePlus, Qt::LeftButton, Qt::ControlModifier);
    // With Ctrl held the button clears the take instead of counting it up.
    EXPECT_EQ(page.takeEdit()->text(), "");
    page.takeEdit()->setText("09");
    page.bumpTakeCount();
    // The number keeps its two digits: 04 became 05, and 09 becomes 10 and not 010.
    EXPECT_EQ(page.takeEdit()->text(), "10");

    page.reelEdit()->setText("007");
    QTest::mouseClick(page.plusButton(1), Qt::LeftButton);
    EXPECT_EQ(page.reelEdit()->text(), "008");
    // A new reel starts its takes from the beginning: the take falls from 10 to 01 while the reel
    // goes from 007 to 008.
    EXPECT_EQ(page.takeEdit()->text(), "01");
    QTest::mouseClick(page.plusButton(0), Qt::LeftButton, Qt::ControlModifier);
    // Ctrl on the file name's button restores the default name rather than an empty field.
    EXPECT_EQ(page.fileNameEdit()->text(), "untitled");
    QTest::mouseClick(page.plusButton(0), Qt::LeftButton);
    // A name without a number at its end gets a 1 appended.
    EXPECT_EQ(page.fileNameEdit()->text(), "untitled1");
    EXPECT_EQ(stored("file_name"), "untitled1");
}

TEST_F(CaptureSetupPage, ScriptingSetsAUniqueFileNameOrSaysWhyNot) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Whether a name is free is judged by the files in the capture folder, so the test needs an
    // empty folder of its own.
    QSettings().setValue(QMR::uiStrings["prefs_capture_path_key"], folder.path() + "/");
    QmrCaptureSetup& page = makePage(-1);
    page.takeEdit()->setText("05");
    // An empty answer means that nothing was refused; any other text is the reason.
    EXPECT_EQ(page.scriptSetUserParam("reel_name", "x"), "");
    EXPECT_EQ(page.takeEdit()->text(), "05");

    EXPECT_EQ(page.scriptSetUserParam("file_name", "untitled"), "") << "equal and free: nothing changes";
    EXPECT_EQ(page.takeEdit()->text(), "05");

    for (const char* name : {"shot_05.mov", "shot__05.mov"}) {
        QFile file(folder.path() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(page.scriptSetUserParam("file_name", "shot"), "");
    // With take 05, "shot" gives shot_05.mov and "shot_" gives shot__05.mov, and both exist.
    // "shot__" gives shot___05.mov, which is free. The take then starts over, so the clip becomes
    // shot___01.mov.
    EXPECT_EQ(page.fileNameEdit()->text(), "shot__");
    EXPECT_EQ(page.takeEdit()->text(), "01");
    EXPECT_EQ(page.clipNameEdit()->text(), "shot___01.mov");

    // Now at take 01, these files occupy the plain name and the four variants with one to four
    // underscores. The search ends there, as a fifth underscore would have found a free name.
    for (const char* name : {"shot_01.mov", "shot__01.mov", "shot___01.mov", "shot____01.mov", "shot_____01.mov"}) {
        QFile file(folder.path() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    page.fileNameEdit()->setText("kept");
    // The counter runs for the whole process, so only its growth can be compared.
    const int beeps = QMR::beepCount();
    EXPECT_EQ(page.scriptSetUserParam("file_name", "shot"), "no unique file name");
    EXPECT_EQ(QMR::beepCount(), beeps + 1);
    EXPECT_EQ(page.fileNameEdit()->text(), "kept");

    const struct {
        QString name;
        const char* reason;
    } refusals[] = {{"a/b", "a name may not hold \"/\""},
                    {"..", "a name may not hold \"..\""},
                    {QString(300, 'x'), "the name is 300 bytes long, more than 255"}};
    for (const auto& row : refusals) {
        EXPECT_EQ(page.scriptSetUserParam("file_name", row.name), row.reason);
        EXPECT_EQ(page.fileNameEdit()->text(), "kept");
    }
    // A name refused for its form is reported by text alone; the beep belongs to the search that
    // found no free name.
    EXPECT_EQ(QMR::beepCount(), beeps + 1);
}

TEST_F(CaptureSetupPage, CapturingLocksTheNamingAndHoldsTheMenus) {
    QmrCaptureSetup& page = makePage(0);
    page.setCapturing(true);
    // The list names QWidget as its type because the entries are pointers to different widget
    // classes.
    for (QWidget* w : std::initializer_list<QWidget*>{page.fileNameEdit(), page.reelEdit(), page.sceneEdit(),
                                                      page.takeEdit(), page.useFileNameBox(), page.useTakeBox(),
                                                      page.plusButton(0), page.plusButton(3), page.fileTypeLabel(),
                                                      page.videoCodecLabel(), page.audioCodecLabel()}) {
        EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
    }
    EXPECT_EQ(page.scriptSetUserParam("file_name", "other"), "capture running");
    const QString before = page.videoCodecMenu()->currentText();
    setCardFormat(0, kFormat720p5994);
    // The card is at 720p now, but while capturing the tick must not rebuild the menus; the first
    // tick after the capture does.
    page.updateTimer();
    EXPECT_NE(page.videoCodecMenu()->findText(kDnxhd), -1) << "the menus stay as the capture began";
    page.setCapturing(false);
    EXPECT_TRUE(page.fileNameEdit()->isEnabled());
    EXPECT_TRUE(page.videoCodecLabel()->isEnabled());
    page.updateTimer();
    EXPECT_EQ(page.videoCodecMenu()->findText(kDnxhd), -1);
    EXPECT_NE(page.videoCodecMenu()->findText("AVID DNxHD 720p 145Mbit"), -1);
    // The chosen codec exists in both rasters, so the rebuild keeps it.
    EXPECT_EQ(page.videoCodecMenu()->currentText(), before);
}

// Every key of the store, as text.
QMap<QString, QString> wholeStore() {
    // Covers the keys of all groups and not only the capture table, so a comparison of two such
    // maps notices any key added, removed or changed.
    QSettings settings;
    QMap<QString, QString> all;
    for (const QString& key : settings.allKeys()) all.insert(key, settings.value(key).toString());
    return all;
}

// Built while the codec pack is still opening, the page waits for no codec:
// its codec menus stay empty and their labels name the stored choice, and
// nothing it saves meanwhile touches the stored codec; when the list is
// complete the menus fill with the stored choice chosen. A capture running
// at that moment keeps the menus until the tick after it.
TEST_F(CaptureSetupPage, CodecMenusFillWhenThePacksListIsCompleteAndTheStoreStays) {
    QMap<QString, QString> chosen;
    {
        // What an earlier run left: DNxHD chosen against the same codec list.
        auto pack = std::make_unique<apptest::HeldPack>(std::vector<int>{apptest::kDnxhdSlot});
        // Released before it is opened, so this pack completes its list without stopping half way.
        pack->Release();
        ASSERT_EQ(pack->Open(), STREAMS_OK);
        apptest::SharedPackSwap swap(std::move(pack));
        QmrDataSingleton::codecPack()->WaitOpened();
        CaptureSettingsStore::write("video_codec_MOV File", kDnxhd);
        // Saves all that the page holds, so the store looks as it would after a finished session
        // with this codec.
        makePage(0).savePersistantGUISettings();
        ASSERT_EQ(m_page->videoCodecMenu()->currentText(), kDnxhd);
        // The page must be gone before the swap leaves the scope and the shared pack changes under
        // it.
        m_page.reset();
        chosen = wholeStore();
    }
    for (const bool capturing : {false, true}) {
        SCOPED_TRACE(capturing ? "capturing when the list comes" : "idle when the list comes");
        auto pack = std::make_unique<apptest::HeldPack>(std::vector<int>{apptest::kDnxhdSlot});
        // Ownership passes to the swap below, but the test still needs the pack to release it
        // later.
        apptest::HeldPack* held = pack.get();
        ASSERT_EQ(pack->Open(), STREAMS_OK);
        apptest::SharedPackSwap swap(std::move(pack));
        // Waits until the opening has really come to its hold, so the page is certain to be built
        // while the list is incomplete.
        ASSERT_TRUE(held->WaitHeld());

        QmrCaptureSetup& page = makePage(0);
        EXPECT_TRUE(page.codecsPending());
        EXPECT_EQ(page.videoCodecMenu()->count(), 0);
        EXPECT_EQ(page.videoCodecLabel()->text(), "DNxHD 145Mbit");
        // A tick and a save both run while the menus are empty. Neither may take the empty menu
        // for a choice and write it over the stored codec.
        page.updateTimer();
        page.savePersistantGUISettings();
        EXPECT_EQ(wholeStore(), chosen);
        page.setCapturing(capturing);

        held->Release();
        // Runs the event loop while waiting, so that whatever tells the page of the finished list
        // can be delivered.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page.codecsPending(); }, 20000));
        if (capturing) {
            EXPECT_EQ(page.videoCodecMenu()->count(), 0) << "the menus stay as the capture began";
            page.setCapturing(false);
            page.updateTimer();
        }
        EXPECT_EQ(page.videoCodecMenu()->currentText(), kDnxhd);
        EXPECT_EQ(page.videoCodecLabel()->text(), "DNxHD 145Mbit");
        EXPECT_EQ(page.audioCodecMenu()->currentText(), "24 bit LE PCM");
        page.savePersistantGUISettings();
        // The fill itself is no choice of the user either: saving afterwards must give exactly the
        // store of the earlier session.
        EXPECT_EQ(wholeStore(), chosen);
        m_page.reset();
    }
}

// Below 1 GB free the page asks for a stop while shown, and while a capture
// runs with the page hidden; a missing capture folder stops nothing.
TEST_F(CaptureSetupPage, DiskFullStopsWhileShownOrCapturing) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    QTemporaryDir mountPoint;
    ASSERT_TRUE(mountPoint.isValid());
    const QByteArray where = QFile::encodeName(mountPoint.path());
    // A file system of 900 MB lies below the 1 GB limit even when empty, so no file has to be
    // written to fill it.
    if (mount("tmpfs", where.constData(), "tmpfs", 0, "size=900m") != 0) GTEST_SKIP() << "no tmpfs here";
    QSettings().setValue(QMR::uiStrings["prefs_capture_path_key"], mountPoint.path() + "/");
    {
        QmrCaptureSetup& page = makePage(-1);
        QSignalSpy stops(&page, &QmrCaptureSetup::requestStop);
        page.updateTimer();
        EXPECT_EQ(stops.size(), 0) << "hidden, not capturing";
        page.show();
        page.updateTimer();
        // ASSERT and not EXPECT, because the next line reads the first signal's argument.
        ASSERT_EQ(stops.size(), 1);
        EXPECT_EQ(stops[0][0].toString(), "error:ran out of disk space");
        EXPECT_TRUE(page.freeSpaceLabel()->text().endsWith(" GB free at capture path"));
        page.hide();
        page.setCapturing(true);
        page.updateTimer();
        EXPECT_EQ(stops.size(), 2);
        page.setCapturing(false);
        QSettings().setValue(QMR::uiStrings["prefs_capture_path_key"], mountPoint.path() + "/missing/");
        page.show();
        page.updateTimer();
        // The page is shown, but the folder is missing: no free space can be measured, so the
        // count stays at two and the label is empty.
        EXPECT_EQ(stops.size(), 2);
        EXPECT_EQ(page.freeSpaceLabel()->text(), "");
        // Destroys the page before the file system is unmounted, which fails as long as anything
        // keeps it in use.
        m_page.reset();
    }
    EXPECT_EQ(umount(where.constData()), 0);
}

}  // namespace

TEST(CaptureSetupWidgetValue, ByClassAndAccessor) {
    QLineEdit edit(QStringLiteral("reel 7"));
    QovCheckBox box;
    // Partly checked is 1 in Qt, neither of the values a plain on or off would give.
    box.setCheckState(Qt::PartiallyChecked);
    QovMenu menu;
    menu.addItem("a");
    menu.addItem("b");
    menu.setCurrentIndex(1);
    QovComboBox combo;
    combo.addItem("x");
    combo.setCurrentIndex(0);
    const struct {
        QWidget* widget;
        const char* type;
        const char* method;
        QVariant extra;
        QVariant value;  // invalid: nothing to write
    } rows[] = {
        {&edit, "QLineEdit", "text", {}, QStringLiteral("reel 7")},
        {&edit, "QLineEdit", "checkState", {}, {}},
        {&edit, "QovCheckBox", "checkState", {}, {}},
        {&box, "QovCheckBox", "checkState", {}, 1},
        {&box, "QCheckBox", "checkState", {}, 1},
        {&box, "QLineEdit", "text", {}, {}},
        {&menu, "QovMenu", "currentIndex", {}, 1},
        {&menu, "QovComboBox", "currentIndex", {}, {}},
        {&combo, "QovComboBox", "currentIndex", {}, 0},
        {&edit, "QSpinBox", "value", {}, {}},
        {nullptr, "QString", "", QStringLiteral("/clips/shot_"), QStringLiteral("/clips/shot_")},
        {nullptr, "int", "", QStringLiteral("12"), 12},
        {nullptr, "int", "", QStringLiteral("twelve"), {}},
        {nullptr, "quint32", "", qulonglong(0x32767579), qulonglong(0x32767579)},
        {nullptr, "QString", "", {}, {}},
        {nullptr, "double", "", 1.5, {}},
    };
    // A value comes back only if the widget is of the named class and the accessor belongs to it.
    // The class may be a base: the QovCheckBox also answers as QCheckBox, while a QovMenu is no
    // QovComboBox. Without a widget the extra value is converted to the named type, so "12" as int
    // gives 12. A text that is no number, an empty extra or an unlisted type such as double gives
    // an invalid QVariant.
    for (const auto& row : rows) {
        EXPECT_EQ(QmrCaptureSetup::widgetValue(row.widget, row.type, row.method, row.extra), row.value)
            << row.type << " " << row.method;
    }
}
