// The main window on the offscreen platform: its construction as start-up
// sees it, the Device menu and title for the cards present, the menus and
// what they reach, the activation filter, closing, and the set-up tool's
// launcher.
#include "app/capture/capturesetup.h"
#include "app/guipaths.h"
#include "app/preferencestore.h"
#include "app/services/datasingleton.h"
#include "app/services/preferredcodecs.h"
#include "app/services/prompt.h"
#include "app/uistrings.h"
#include "app/viewer/modesettings.h"
#include "app/viewer/viewer.h"
#include "app/viewer/viewerstate.h"
#include "app/widgets/qovmenu.h"
#include "app/widgets/qovsegmentcontrol.h"
#include "app/widgets/qovwidgets.h"
#include "app/window/mainwindow.h"
#include "driver/sim/simsystem.h"
#include "mediabin/binpanel.h"
#include "streams/clip/streamspack.h"
#include "streams/records/datacodecfeatures.h"
#include "streams/records/datapack.h"
#include "streams/values/fourcc.h"
#include "tests/app/support/heldpack.h"
#include "tests/app/support/mainwindowfixture.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSplashScreen>
#include <QSplitter>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using apptest::makeMainWindow;
using apptest::NamedDevices;
using apptest::resetMachine;

namespace {

const QString kFullName = QStringLiteral("QOV Merrow\u2122");

// The Device menu as text: each item's text, "-" for the separator, and
// "*" before the checked one.
QStringList deviceItems(const QovMenu* menu) {
    // The result is one string per action in menu order, so a test can compare text, order and
    // check mark in a single expectation.
    QStringList items;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            items << QStringLiteral("-");
        } else {
            // The plus binds tighter than the stream operator, so mark and text are joined first
            // and appended as one entry, such as "*heron - 1".
            items << (action->isChecked() ? QStringLiteral("*") : QString()) + action->text();
        }
    }
    return items;
}

// Finds an entry by the exact text of its menu and of itself, ampersands included, so "&View"
// matches and "View" does not. The first match wins. Null comes back when nothing matches, and
// callers must check for it.
QAction* menuAction(QmrMainWindow& window, const QString& menuTitle, const QString& text) {
    for (QAction* top : window.menuBar()->actions()) {
        if (top->text() != menuTitle || !top->menu()) continue;
        for (QAction* action : top->menu()->actions()) {
            if (action->text() == text) return action;
        }
    }
    return nullptr;
}

// Asks for a mode as the View menu's entry does, or without an entry as a
// click on the segment does.
struct ModeStep {
    // Null selects the segment way. While an entry is given, the segment below is not read, and
    // the step tables put -1 there.
    const char* entry;
    int segment;
    QmrViewerMode mode;  // the viewer's after it
};

// Performs one step and leaves judging the resulting mode to the caller. The assertion inside
// returns from this helper only, so after a missing entry the caller's loop still goes on to its
// own expectations.
void askForMode(QmrMainWindow& window, const ModeStep& step) {
    if (step.entry) {
        QAction* action = menuAction(window, "&View", QString::fromUtf8(step.entry));
        ASSERT_NE(action, nullptr) << step.entry;
        action->trigger();
    } else {
        window.modeControl()->setCurrentSegment(step.segment);
    }
}

// A bin file holding one clip, written by a panel of its own.
QString writeBinWithClip(const QString& folder, const QString& clip) {
    // The panel is local and gone at the return. Only the file stays, so what a window later shows
    // of the clip must have been read from disk.
    QmrBrowser writer;
    writer.addBinItems(QVariantMap{{"file_path", clip}});
    const QString path = folder + "/remembered.mwbin";
    // An expectation and not an assertion: the fatal kind returns without a value, which does not
    // compile in a function returning a string.
    EXPECT_TRUE(writer.writeBinFile(path));
    return path;
}

// A bin file path whose folder cannot be made, for root too.
const QString kUnwritableBin = QStringLiteral("/dev/null/bins/cannot.mwbin");

// Base of the window tests here. Many of them change process-wide state (prompt responders, the
// capture and deck flags, the simulated cards), and TearDown puts it back so that one test does
// not leak into the next.
class MainWindow : public testing::Test {
protected:
    // Triggers a File menu entry of the bin and judges what the bin did:
    // the file dialogs it asked for through the prompt and its items after.
    void expectBinAction(QmrMainWindow& window, QAction* action, const std::string& slot) {
        // The checks below are shared by several menu entries, so the trace adds the slot's name
        // to each failure.
        SCOPED_TRACE(slot);
        QmrBrowser* bin = window.bin();
        const QString clip = QStringLiteral("/clips/menu.mov");
        // The calls share one window and therefore one bin. After "newBin" has emptied it the clip
        // is added again, while after the other entries it is still there. Each call thus starts
        // with this one clip, which the exact list comparisons below rely on.
        if (!bin->filePaths().contains(clip)) bin->addBinItems(QVariantMap{{"file_path", clip}});
        QStringList asked;
        const QString saved = QDir::tempPath() + "/mainwindow-menu-" + QString::fromStdString(slot) + ".mwbin";
        // A file left by an earlier run would make the later existence check pass without any
        // save.
        QFile::remove(saved);
        // A save dialog is answered with the path above. Any other kind gets an empty string,
        // which stands for a dialog closed with nothing chosen. The captions are kept in the order
        // asked.
        QmrPrompt::setFileResponder([&](const QmrPrompt::FileRequest& request) {
            asked << request.caption;
            return request.kind == QmrPrompt::kSaveFile ? saved : QString();
        });
        // A successful save makes its file the remembered one, as the last expectation below
        // shows. Setting the name back to untitled makes the next action ask for a file again,
        // whatever the previous call did.
        QmrBrowser::setLastBinFile(QStringLiteral("Untitled"));
        action->trigger();
        // The responder above refers to locals of this function, so it has to be replaced before
        // any return.
        QmrPrompt::setFileResponder([](const QmrPrompt::FileRequest&) { return QString(); });
        if (slot == "importFiles") {
            // The import's dialog, nothing chosen: the bin stays.
            EXPECT_EQ(asked, QStringList{"Add Files To Bin"});
            EXPECT_EQ(bin->filePaths(), QStringList{clip});
            return;
        }
        // Each untitled bin holding a clip is saved first, through the dialog.
        EXPECT_EQ(asked.value(0), "Save Bin File");
        EXPECT_TRUE(QFile::exists(saved));
        if (slot == "newBin") {
            EXPECT_EQ(asked.size(), 1);
            EXPECT_TRUE(bin->filePaths().isEmpty()) << "a new bin is empty";
        } else if (slot == "openBin") {
            EXPECT_EQ(asked, (QStringList{"Save Bin File", "Open Bin File"}));
            EXPECT_EQ(bin->filePaths(), QStringList{clip}) << "nothing chosen: the bin stays";
        } else {
            // Reached by both "saveBin" and "saveBinAs": with an untitled bin each asks once,
            // keeps the items and remembers the new file.
            EXPECT_EQ(asked.size(), 1);
            EXPECT_EQ(bin->filePaths(), QStringList{clip});
            EXPECT_EQ(QmrBrowser::lastBinFile(), saved);
        }
    }

    void TearDown() override {
        // Runs after the test body has ended and its windows are destroyed. Responders installed
        // by a test may refer to locals of that body, so they must not stay in place for the next
        // one.
        QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer);
        QmrPrompt::setFileResponder([](const QmrPrompt::FileRequest&) { return QString(); });
        QmrDataSingleton::setCapturing(false);
        QmrDataSingleton::setDeckControlActive(false);
        SimSystem::Get().Reset();
    }
};

TEST_F(MainWindow, ConstructionShowsItsStepsOnTheSplash) {
    resetMachine(1);
    NamedDevices devices;
    devices.names = {"heron - 1"};
    devices.preferred = 0;
    QPixmap image(64, 64);
    image.fill(Qt::black);
    QSplashScreen splash(image);
    // The spy has to be connected before the window is made, because the messages are sent during
    // construction and would otherwise be missed.
    QSignalSpy messages(&splash, &QSplashScreen::messageChanged);
    const auto window = makeMainWindow(&devices, &splash);
    QStringList shown;
    for (const QList<QVariant>& m : messages) shown << m.at(0).toString();
    EXPECT_EQ(shown, (QStringList{"Loading Bin ...", "Loading Viewer ...", "Loading Menu ...",
                                  "Loading Preferences ..."}));
    // The last bin was reopened (see ReopensTheRememberedBin); the bin
    // knows the viewer.
    EXPECT_EQ(window->bin()->viewer(), window->viewer());
    // No workspace: the default size, the default panes and playback.
    EXPECT_EQ(window->size(), QSize(1065, 833));
    EXPECT_EQ(window->viewerMode(), QmrViewerMode::Playback);
    // Segment 1 is Playback, so the bar and the viewer agree from the start.
    EXPECT_EQ(window->modeControl()->currentSegment(), 1);
}

// The window comes up while the codec pack is still opening its codecs;
// the stored preferred codec is in the pack's preferences before any
// reader of the pack goes on, and the capture page fills its menus after.
TEST_F(MainWindow, ShowsBeforeTheCodecPackOpensAndTakesItsCodecsAfter) {
    resetMachine(1);
    NamedDevices devices;
    devices.names = {"heron - 1"};
    devices.preferred = 0;
    // The same code serves as the source to look for in the pack, as part of the settings key and
    // as the value expected in the preferences.
    const uint32_t dnxhd = StreamsFourccCode("AVdn");
    QString decoder;
    {
        // The DNxHD decoder's name, as the shared pack lists it.
        StreamsDataCodecFeatures codecs;
        ASSERT_EQ(QmrDataSingleton::queryCodecFeatures(&codecs), STREAMS_OK);
        // The loop ends at the first match, since a name found makes the condition false. With
        // several matching decoders the first one listed is taken.
        for (int n = 0; n < codecs.GetType64(StreamsDataCodecFeatures::EntryCount) && decoder.isEmpty(); ++n) {
            int64_t direction = 0, source = 0;
            codecs.QueryType64N(StreamsDataCodecFeatures::Direction, direction, n);
            codecs.QueryType64N(StreamsDataCodecFeatures::Source, source, n);
            StreamsPath name;
            codecs.QueryTypePathN(StreamsDataCodecFeatures::Name, name, n);
            // An encoder entry can carry the same code, so the direction is compared as well.
            if (direction == kCodecDecode && uint32_t(source) == dnxhd) decoder = QMR::fromStreamsPath(name);
        }
    }
    ASSERT_FALSE(decoder.isEmpty()) << "the DNxHD node decodes nothing";
    // Stored before the window is made, because the preference has to be there when start-up looks
    // for it.
    QSettings().setValue(QMR::preferredCodecKey(dnxhd), decoder);

    // The pack is given a single slot, which is why the preference further down must name codec 0.
    auto pack = std::make_unique<apptest::HeldPack>(std::vector<int>{apptest::kDnxhdSlot});
    // Ownership moves into the swap below, so this plain pointer is what the test uses to control
    // and query the pack afterwards.
    apptest::HeldPack* held = pack.get();
    ASSERT_EQ(pack->Open(), STREAMS_OK);
    apptest::SharedPackSwap swap(std::move(pack));
    // Until the pack is known to be held, the "not opened yet" expectations below would depend on
    // thread timing.
    ASSERT_TRUE(held->WaitHeld());
    {
        // The inner scope destroys the window while the swapped pack is still in place, since the
        // swap lives until the end of the test.
        const auto window = makeMainWindow(&devices);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QmrCaptureSetup* page = window->viewer()->modeSettings()->captureSetup();
        // Checked with the window already exposed: showing it did not wait for the pack, and the
        // capture page knows that its codecs are still to come.
        EXPECT_FALSE(held->IsOpened());
        EXPECT_TRUE(page->codecsPending());

        // The release must come first. Waiting for the opening while the pack is still held would
        // not end.
        held->Release();
        held->WaitOpened();
        StreamsDataPack preferences;
        ASSERT_EQ(held->Query(&preferences), STREAMS_OK);
        // Fatal on a mismatch, because the queries below read entry 0. Exactly one entry also
        // shows that only the stored DNxHD choice was passed on.
        ASSERT_EQ(preferences.GetType64(StreamsDataPack::PreferenceCount), 1);
        // The start values differ from the expected ones (0 and the DNxHD code), so a query that
        // writes nothing is noticed.
        int64_t codec = -1, fourcc = 0;
        preferences.QueryType64N(StreamsDataPack::Codec, codec, 0);
        preferences.QueryType64N(StreamsDataPack::Fourcc, fourcc, 0);
        EXPECT_EQ(uint32_t(fourcc), dnxhd);
        EXPECT_EQ(codec, 0) << "the pack's only node";
        // The wait keeps the event loop running, so the page can react to the opened pack. It ends
        // as soon as nothing is pending and fails after ten seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->codecsPending(); }, 10000));
        EXPECT_GT(page->videoCodecMenu()->count(), 0);
        window->close();
    }
    // The settings outlast this test, and a value left behind would reach the windows made by
    // later ones.
    QSettings().remove(QMR::preferredCodecKey(dnxhd));
    StreamsDataPack none;
    QmrDataSingleton::setCodecSettings(&none);
}

struct DeviceCase {
    const char* name;
    std::vector<std::string> names;
    int preferred;
    QStringList items;
    int deviceIndex;
    QString title;  // before " - <full name>"; null: the full name alone
};

class MainWindowDevices : public MainWindow, public testing::WithParamInterface<DeviceCase> {};

TEST_P(MainWindowDevices, MenuAndTitleNameTheChosenCard) {
    const DeviceCase& c = GetParam();
    // There are as many simulated cards as names, so each name has a card behind it.
    resetMachine(int(c.names.size()));
    NamedDevices devices;
    devices.names = c.names;
    devices.preferred = c.preferred;
    const auto window = makeMainWindow(&devices);
    EXPECT_EQ(deviceItems(window->deviceMenu()), c.items);
    EXPECT_EQ(window->deviceIndex(), c.deviceIndex);
    EXPECT_EQ(window->viewer()->viewerState()->deviceIndex(), c.deviceIndex);
    // Null and empty differ here. The "None" case has a null title and expects the full name
    // alone. "NameTooLong" has an empty one and expects " - " followed by the full name.
    EXPECT_EQ(window->windowTitle(), c.title.isNull() ? kFullName : c.title + " - " + kFullName);
    // Every card item carries its index, "no device" -1.
    const QovMenu* menu = window->deviceMenu();
    // "no device" is the last entry in each case, also when it is the only one. The cards come
    // first, so their positions equal their indices.
    EXPECT_EQ(menu->itemData(menu->count() - 1).toInt(), -1);
    for (int i = 0; i < int(c.names.size()); ++i) EXPECT_EQ(menu->itemData(i).toInt(), i);
}

const std::string kLongName(64, 'x');

// The cases also fix some less obvious results. Both occurrences of "PRYL" in one name are
// replaced, not just the first. A name of 64 characters shows as empty text, yet its card keeps
// index 0 and stays the chosen one, and the 63-character name beside it is shown whole.
INSTANTIATE_TEST_SUITE_P(
    Cards, MainWindowDevices,
    testing::Values(
        DeviceCase{"None", {}, -1, {"*no device"}, -1, QString()},
        DeviceCase{"One", {"heron - 1"}, 0, {"*heron - 1", "-", "no device"}, 0, "heron - 1"},
        DeviceCase{"TwoSecondPreferred", {"heron - 1", "heron - 2"}, 1,
                   {"heron - 1", "*heron - 2", "-", "no device"}, 1, "heron - 2"},
        // None usable: the first card all the same.
        DeviceCase{"TwoNoneUsable", {"heron - 1", "heron - 2"}, -1,
                   {"*heron - 1", "heron - 2", "-", "no device"}, 0, "heron - 1"},
        DeviceCase{"MakerNameReplaced", {"PRYL 4K - 7 PRYL"}, 0, {"*VESK 4K - 7 VESK", "-", "no device"}, 0,
                   "VESK 4K - 7 VESK"},
        DeviceCase{"ReplacementIsCaseSensitive", {"pryl - 1"}, 0, {"*pryl - 1", "-", "no device"}, 0, "pryl - 1"},
        // 63 bytes fit the 64-byte buffer with the terminator, 64 do not.
        DeviceCase{"NameTooLong", {kLongName, std::string(63, 'y')}, 0,
                   {"*", QString(63, 'y'), "-", "no device"}, 0, ""}),
    [](const testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

TEST_F(MainWindow, ChoosingNoDeviceAndBack) {
    resetMachine(2);
    NamedDevices devices;
    devices.names = {"heron - 1", "heron - 2"};
    devices.preferred = 0;
    const auto window = makeMainWindow(&devices);
    QovMenu* menu = window->deviceMenu();

    menu->actionAt(menu->count() - 1)->trigger();
    EXPECT_EQ(deviceItems(menu), (QStringList{"heron - 1", "heron - 2", "-", "*no device"}));
    // Choosing "no device" while cards are present puts that text in the title. On a machine
    // without cards the title is the full name alone, as the "None" case expects.
    EXPECT_EQ(window->windowTitle(), "no device - " + kFullName);
    EXPECT_EQ(window->deviceIndex(), -1);
    EXPECT_EQ(window->viewer()->viewerState()->deviceIndex(), -1);

    // The way back goes to the second card and not to the one chosen at the start, so a window
    // that merely restored its first choice would fail.
    menu->actionAt(1)->trigger();
    EXPECT_EQ(deviceItems(menu), (QStringList{"heron - 1", "*heron - 2", "-", "no device"}));
    EXPECT_EQ(window->windowTitle(), "heron - 2 - " + kFullName);
    EXPECT_EQ(window->viewer()->viewerState()->deviceIndex(), 1);

    // Without an action: "no device".
    window->selectDeviceAction(nullptr);
    EXPECT_EQ(window->deviceIndex(), -1);
    EXPECT_EQ(window->windowTitle(), "no device - " + kFullName);
}

TEST_F(MainWindow, ACardGoneAfterTheMenuWasBuiltLeavesTheViewerWithout) {
    resetMachine(2);
    NamedDevices devices;
    devices.names = {"heron - 1", "heron - 2"};
    devices.preferred = 0;
    const auto window = makeMainWindow(&devices);
    SimSystem& sim = SimSystem::Get();
    // The last card is the one behind menu entry 1. The menu is not built again and still offers
    // it.
    ASSERT_TRUE(sim.Unplug(sim.Cards().back()));
    window->deviceMenu()->actionAt(1)->trigger();
    // Title and remembered index follow the menu choice even though the card can no longer be
    // found.
    EXPECT_EQ(window->windowTitle(), "heron - 2 - " + kFullName);
    EXPECT_EQ(window->deviceIndex(), 1);
    // The window still works: back to the card that is there.
    window->deviceMenu()->actionAt(0)->trigger();
    EXPECT_EQ(window->viewer()->viewerState()->deviceIndex(), 0);
}

TEST_F(MainWindow, MenusHoldTheirEntriesAndReachTheirTargets) {
    resetMachine(1);
    NamedDevices devices;
    devices.names = {"heron - 1"};
    devices.preferred = 0;
    const auto window = makeMainWindow(&devices);

    // One expected action. The rows are in the order the menu bar yields them, menu by menu, since
    // row i is compared with action i.
    struct Row {
        const char* menu;
        const char* text;  // "-": a separator
        const char* shortcut;
        const char* binCall;  // the bin's slot it reaches, judged by its effect
    };
    const Row rows[] = {
        {"&File", "&New Bin", "Ctrl+N", "newBin"},
        {"&File", "-", "", nullptr},
        {"&File", "&Open Bin...", "Ctrl+O", "openBin"},
        {"&File", "&Import Files to Bin...", "Ctrl+I", "importFiles"},
        {"&File", "-", "", nullptr},
        {"&File", "&Save Bin", "Ctrl+S", "saveBin"},
        {"&File", "Save Bin &As...", "", "saveBinAs"},
        {"&File", "-", "", nullptr},
        {"&File", "QOV Setupdesk", "", nullptr},
        {"&File", "-", "", nullptr},
        {"&File", "Preferences...", "Ctrl+,", nullptr},
        {"&File", "-", "", nullptr},
        {"&File", "E&xit", "", nullptr},
        {"&View", "Toggle Fullscreen", "Ctrl+F", nullptr},
        {"&View", "Show/Hide Viewer Settings", "Ctrl+`", nullptr},
        {"&View", "Show/Hide Bin", "Ctrl+B", nullptr},
        {"&View", "-", "", nullptr},
        {"&View", "Set viewer to Capture", "Ctrl+1", nullptr},
        {"&View", "Set viewer to Playback", "Ctrl+2", nullptr},
        {"&View", "Set viewer to Edit To Tape", "Ctrl+3", nullptr},
        {"&Device", "heron - 1", "", nullptr},
        {"&Device", "-", "", nullptr},
        {"&Device", "no device", "", nullptr},
        {"&Help", "QOV Software Site...", "", nullptr},
        {"&Help", "-", "", nullptr},
        {"&Help", "About " "QOV Merrow\u2122", "", nullptr},
    };
    QStringList titles;
    std::vector<QAction*> actions;
    for (QAction* top : window->menuBar()->actions()) {
        titles << top->text();
        // All the menus are flattened into one list, so a missing, extra or misplaced entry shows
        // up against the table.
        for (QAction* action : top->menu()->actions()) actions.push_back(action);
    }
    EXPECT_EQ(titles, (QStringList{"&File", "&View", "&Device", "&Help"}));
    // Fatal on purpose: the loop uses the action's index on the table and would read past its end
    // if there were more actions than rows.
    ASSERT_EQ(actions.size(), std::size(rows));
    for (size_t i = 0; i < actions.size(); ++i) {
        const Row& row = rows[i];
        QAction* action = actions[i];
        const QString text = QString::fromUtf8(row.text);
        // The flat list has lost the menu boundaries. The title of the action's parent menu
        // restores them, so an entry that slipped into the neighbouring menu is found.
        EXPECT_EQ(action->parentWidget() ? qobject_cast<QMenu*>(action->parentWidget())->title() : QString(),
                  QString::fromUtf8(row.menu))
            << i;
        if (text == "-") {
            EXPECT_TRUE(action->isSeparator()) << i;
            // A separator has no text or shortcut to compare.
            continue;
        }
        EXPECT_EQ(action->text(), text) << i;
        // The portable form is read the same way on each platform and in each language. An empty
        // string gives an empty sequence, so rows without a shortcut also check that none is set.
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromUtf8(row.shortcut), QKeySequence::PortableText))
            << row.text;
        // Only the bin's entries are triggered. Exit, Preferences and the rest are checked for
        // their place, text and shortcut alone.
        if (row.binCall) expectBinAction(*window, action, row.binCall);
    }
}

TEST_F(MainWindow, ModeShortcutsAndSegmentsSwitchTheViewer) {
    resetMachine(1);
    NamedDevices devices;
    devices.names = {"heron - 1"};
    devices.preferred = 0;
    const auto window = makeMainWindow(&devices);
    // The two ways are mixed, so each has to keep the bar and the viewer together after the other
    // was used. The fourth step asks for Playback while already in it, and this must change
    // nothing.
    const ModeStep steps[] = {{"Set viewer to Capture", -1, QmrViewerMode::Capture},
                              {"Set viewer to Edit To Tape", -1, QmrViewerMode::Output},
                              {nullptr, 1, QmrViewerMode::Playback},
                              {"Set viewer to Playback", -1, QmrViewerMode::Playback},
                              {nullptr, 0, QmrViewerMode::Capture}};
    for (const ModeStep& s : steps) {
        askForMode(*window, s);
        EXPECT_EQ(window->viewer()->mode(), s.mode) << (s.entry ? s.entry : "segment");
        EXPECT_EQ(window->modeControl()->currentSegment(), QMR::viewerModeIndex(s.mode));
    }
}

// Capture where the card does not offer it, asked for by every way there
// is: the viewer stays where it is and the bar with it, never on the mode
// asked. The card that plays but cannot capture is the Wicket model.
struct RefusedModeCase {
    // The heron card can capture, so its case takes the card away by choosing "no device". The
    // other two machines have nothing that captures from the start.
    enum Machine { kHeron, kNoCard, kWicket };
    const char* name;
    Machine machine;
    bool chooseNoDevice;
};

class MainWindowRefusedModes : public MainWindow, public testing::WithParamInterface<RefusedModeCase> {};

TEST_P(MainWindowRefusedModes, TheBarAlwaysShowsTheViewersMode) {
    const RefusedModeCase& c = GetParam();
    resetMachine(c.machine == RefusedModeCase::kHeron ? 1 : 0);
    if (c.machine == RefusedModeCase::kWicket) {
        // The machine was reset without cards just before, which leaves this one as the only card.
        ASSERT_NE(SimSystem::Get().AddCard(SimCardConfig::ForModel(0x10416000, 256)), 0);
    }
    NamedDevices devices;
    // Without a card the name list stays empty, although the preferred index is still set to 0
    // below.
    if (c.machine != RefusedModeCase::kNoCard) devices.names = {"card - 1"};
    devices.preferred = 0;
    const auto window = makeMainWindow(&devices);
    if (c.chooseNoDevice) {
        // In capture first: the viewer falls back to playback as the card goes.
        window->modeControl()->setCurrentSegment(QMR::viewerModeIndex(QmrViewerMode::Capture));
        ASSERT_EQ(window->viewer()->mode(), QmrViewerMode::Capture);
        window->selectDeviceAction(nullptr);
    }
    EXPECT_EQ(window->viewer()->mode(), QmrViewerMode::Playback);
    EXPECT_EQ(window->modeControl()->currentSegment(), QMR::viewerModeIndex(QmrViewerMode::Playback));
    // The Wicket plays; without a card the screen stands in for output.
    ASSERT_TRUE(window->viewer()->offersMode(QmrViewerMode::Output));
    const QmrViewerMode output = QmrViewerMode::Output;
    // The refusals are tried from two modes. The first two steps start in Playback and must stay
    // there. The third moves to Output, and the next two must stay in Output, so a refusal that
    // always fell back to Playback would fail. The last step asks for the mode already shown.
    const ModeStep steps[] = {{"Set viewer to Capture", -1, QmrViewerMode::Playback},
                              {nullptr, 0, QmrViewerMode::Playback},
                              {"Set viewer to Edit To Tape", -1, output},
                              {nullptr, 0, output},
                              {"Set viewer to Capture", -1, output},
                              {nullptr, 2, output}};
    for (const ModeStep& s : steps) {
        askForMode(*window, s);
        const std::string step = s.entry ? s.entry : "segment " + std::to_string(s.segment);
        EXPECT_EQ(window->viewer()->mode(), s.mode) << step;
        EXPECT_EQ(window->modeControl()->currentSegment(), QMR::viewerModeIndex(s.mode)) << step;
        // The current index alone would not reveal a second button left checked by a refused
        // request, so each segment is looked at separately.
        for (int i = 0; i < window->modeControl()->count(); ++i) {
            EXPECT_EQ(window->modeControl()->segmentWidget(i)->isChecked(), i == QMR::viewerModeIndex(s.mode))
                << step << " " << i;
        }
    }
    // The segment is disabled, and the steps above reach it all the same because they set it by
    // call and not through a mouse click.
    EXPECT_FALSE(window->modeControl()->segmentWidget(QMR::viewerModeIndex(QmrViewerMode::Capture))->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Cards, MainWindowRefusedModes,
                         testing::Values(RefusedModeCase{"NoDeviceChosen", RefusedModeCase::kHeron, true},
                                         RefusedModeCase{"NoCard", RefusedModeCase::kNoCard, false},
                                         RefusedModeCase{"CardThatCannotCapture", RefusedModeCase::kWicket, false}),
                         [](const testing::TestParamInfo<RefusedModeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(MainWindow, FullScreenAndBinVisibilityToggle) {
    resetMachine(0);
    NamedDevices devices;
    const auto window = makeMainWindow(&devices);
    window->show();
    window->toggleFullscreen();
    EXPECT_TRUE(window->windowState() & Qt::WindowFullScreen);
    window->toggleFullscreen();
    EXPECT_FALSE(window->windowState() & Qt::WindowFullScreen);

    window->splitter()->setSizes({300, 700});
    // The splitter fits the requested sizes to the room it has, so the real ones are read back and
    // used as the reference.
    const QList<int> shown = window->splitter()->sizes();
    // Hiding the bin hands its width to the viewer. If the splitter kept 300 and 700, the hidden
    // state would be 0 and 1000.
    const int total = shown[0] + shown[1];
    ASSERT_TRUE(window->binVisible());
    window->toggleBin();
    EXPECT_FALSE(window->binVisible());
    EXPECT_EQ(window->splitter()->sizes(), (QList<int>{0, total}));
    window->setBinVisible(false);  // already hidden: nothing changes
    EXPECT_EQ(window->splitter()->sizes(), (QList<int>{0, total}));
    // Showing the bin again must bring back the earlier widths, which the second hiding request
    // above must not have overwritten with zero.
    window->toggleBin();
    EXPECT_EQ(window->splitter()->sizes(), shown);
}

// The first three fields are the reasons to keep the card in the background, each of which is
// enough by itself.
struct ActivationCase {
    bool hold;
    bool capturing;
    bool deckDriven;
    QEvent::Type event;
    int deviceAfter;  // the bridge's card after the event
};

TEST_F(MainWindow, TheCardFollowsActivationUnlessHeld) {
    resetMachine(1);
    NamedDevices devices;
    devices.names = {"heron - 1"};
    devices.preferred = 0;
    const auto window = makeMainWindow(&devices);
    const ActivationCase cases[] = {
        {false, false, false, QEvent::ApplicationDeactivate, -1},
        {false, false, false, QEvent::ApplicationActivate, 0},
        {true, false, false, QEvent::ApplicationDeactivate, 0},
        {false, true, false, QEvent::ApplicationDeactivate, 0},
        {false, false, true, QEvent::ApplicationDeactivate, 0},
        {true, true, true, QEvent::ApplicationDeactivate, 0},
    };
    for (const ActivationCase& c : cases) {
        // Starting from both states separates "left alone" from "set to the expected card": a held
        // viewer keeps 0 if it had 0 and -1 if it had -1.
        for (bool released : {false, true}) {
            // From a held card and from a released one.
            QmrDataSingleton::setCapturing(false);
            // The flags and the setting left by the previous round are cleared before the starting
            // card is set, so each round begins alike. The holds under test are switched on only
            // after that.
            QmrDataSingleton::setDeckControlActive(false);
            QSettings().setValue(QMR::uiStrings["prefs_hold_device_in_background_key"], int(Qt::Unchecked));
            window->viewer()->setDeviceIndex(released ? -1 : 0);
            QSettings().setValue(QMR::uiStrings["prefs_hold_device_in_background_key"], int(c.hold ? Qt::Checked : Qt::Unchecked));
            QmrDataSingleton::setCapturing(c.capturing);
            QmrDataSingleton::setDeckControlActive(c.deckDriven);
            QEvent event(c.event);
            // The filter is called directly, so just the window's reaction is measured. False
            // means that the event is passed on.
            EXPECT_FALSE(window->eventFilter(qApp, &event));
            const bool held = c.hold || c.capturing || c.deckDriven;
            // With a hold the starting state decides, without one the table does. A plain
            // deactivation ends at -1 from either start. With the hold setting on, the released
            // start stays at -1 although the table says 0.
            const int expected = held ? (released ? -1 : 0) : c.deviceAfter;
            EXPECT_EQ(window->viewer()->viewerState()->deviceIndex(), expected)
                << c.hold << c.capturing << c.deckDriven << " " << int(c.event) << " released " << released;
            // The remembered card stays whatever happens.
            EXPECT_EQ(window->deviceIndex(), 0);
        }
    }
    // The slots under the same test; a menu choice is applied all the same.
    QmrDataSingleton::setCapturing(true);
    // While capturing, the plain call is ignored and the remembered card stays 0. The second
    // argument marks a menu choice, which goes through despite the capture.
    window->changeDeviceTo(-1);
    EXPECT_EQ(window->deviceIndex(), 0);
    window->changeDeviceTo(-1, true);
    EXPECT_EQ(window->deviceIndex(), -1);
    QmrDataSingleton::setCapturing(false);
}

TEST_F(MainWindow, ActivationEventsStillReachTheApplication) {
    resetMachine(0);
    NamedDevices devices;
    const auto window = makeMainWindow(&devices);
    qApp->installEventFilter(window.get());
    // Qt's own handling of activation changes the application state; the
    // filter must let it.
    QEvent activate(QEvent::ApplicationActivate);
    EXPECT_FALSE(window->eventFilter(qApp, &activate));
    // A type that has nothing to do with activation, sent to another object, must pass as well.
    QEvent other(QEvent::KeyPress);
    EXPECT_FALSE(window->eventFilter(window.get(), &other));
}

TEST_F(MainWindow, CloseSavesTheWorkspaceThenTheBin) {
    resetMachine(0);
    NamedDevices devices;
    const auto window = makeMainWindow(&devices);
    window->move(100, 50);
    window->show();
    const QString path = QmrMainWindow::workspacePath();
    // The file must be absent at the start, otherwise its presence at the question would say
    // nothing about the order.
    ASSERT_FALSE(QFile::exists(path));
    // The bin's save fails (an untitled bin with a clip, saved where no
    // folder can be made): the question comes after the workspace was
    // written.
    window->bin()->addBinItems(QVariantMap{{"file_path", QStringLiteral("/clips/close.mov")}});
    int saves = 0;
    QmrPrompt::setFileResponder([&](const QmrPrompt::FileRequest&) {
        ++saves;
        return kUnwritableBin;
    });
    bool workspaceWrittenFirst = false;
    int asked = 0;
    // The bin's own warning takes Ok; the window's question is counted.
    QmrPrompt::setResponder([&](const QmrPrompt::Question& q) {
        // The two kinds of question are told apart by their buttons: only one that offers Cancel
        // is taken for the window's.
        if (!(q.buttons & QMessageBox::Cancel)) return QMessageBox::Ok;
        ++asked;
        // Looked up at the moment of the question. After close() has returned, the file's presence
        // would no longer show which step came first.
        workspaceWrittenFirst = QFile::exists(path);
        return QMessageBox::Cancel;
    });
    // The Cancel answer makes the window refuse the close event, so close() returns false and the
    // window stays visible.
    EXPECT_FALSE(window->close());
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(workspaceWrittenFirst);
    EXPECT_TRUE(window->isVisible());

    // Only the answer changes for the second round. The save fails again, and Discard then lets
    // the window close with the clip unsaved. Both counters go on from 1 to 2.
    QmrPrompt::setResponder([&](const QmrPrompt::Question& q) {
        if (!(q.buttons & QMessageBox::Cancel)) return QMessageBox::Ok;
        ++asked;
        return QMessageBox::Discard;
    });
    EXPECT_TRUE(window->close());
    EXPECT_EQ(saves, 2) << "the bin is saved again at the second close";
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindow, ReopensTheRememberedBin) {
    resetMachine(0);
    const QString clip = QStringLiteral("/clips/remembered.mov");
    // The remembered path has to be set before the window is made, since the bin is reopened
    // during construction.
    QmrBrowser::setLastBinFile(writeBinWithClip(QDir::tempPath(), clip));
    NamedDevices devices;
    const auto window = makeMainWindow(&devices);
    EXPECT_EQ(window->bin()->filePaths(), QStringList{clip});
    // The label shows the file's name without folder and extension: "remembered.mwbin" becomes
    // "remembered".
    EXPECT_EQ(window->bin()->binNameLabel()->text(), "remembered");
}

TEST_F(MainWindow, AnUnattendedCloseAsksNothing) {
    resetMachine(0);
    NamedDevices devices;
    const auto window = makeMainWindow(&devices);
    window->show();
    // The unsaved clip gives the bin a reason to ask. With an empty bin the zero counts below
    // would prove little.
    window->bin()->addBinItems(QVariantMap{{"file_path", QStringLiteral("/clips/unattended.mov")}});
    int files = 0;
    QmrPrompt::setFileResponder([&](const QmrPrompt::FileRequest&) {
        ++files;
        return kUnwritableBin;
    });
    int asked = 0;
    QmrPrompt::setResponder([&](const QmrPrompt::Question&) {
        ++asked;
        // If the question were asked after all, this answer would also keep the window open, so
        // the visibility check would fail too.
        return QMessageBox::Cancel;
    });
    window->closeUnattended();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(files, 0);
    EXPECT_FALSE(window->isVisible());
    // Leaving out the questions does not leave out the workspace, which is still written.
    EXPECT_TRUE(QFile::exists(QmrMainWindow::workspacePath()));
}

TEST_F(MainWindow, AWorkspaceIsAppliedAtConstruction) {
    resetMachine(1);
    NamedDevices devices;
    devices.names = {"heron - 1"};
    devices.preferred = 0;
    // Filled by the first window and compared after that window is gone, so the second one can
    // have the values only from the file.
    QVariantMap saved;
    {
        const auto window = makeMainWindow(&devices);
        window->resize(760, 560);
        window->move(20, 10);
        window->show();
        // Layout and resize events are worked off first, so the splitter is set at the final size
        // and the values saved are settled ones.
        QApplication::processEvents();
        window->modeControl()->setCurrentSegment(0);
        window->splitter()->setSizes({150, 610});
        QApplication::processEvents();
        ASSERT_TRUE(window->saveWorkspace(QmrMainWindow::workspacePath()));
        saved = window->collectWorkspace();
    }
    // Mode 0 is Capture, while a window without a workspace starts in Playback. The later match
    // therefore cannot come from the defaults.
    ASSERT_EQ(saved.value("viewer_mode").toInt(), 0);
    const auto window = makeMainWindow(&devices);
    window->show();
    QApplication::processEvents();
    const QVariantMap applied = window->collectWorkspace();
    // The offscreen desktop is smaller than the window: its place and height
    // are fitted to it.
    for (const char* key : {"w", "viewer_mode", "bin_width", "viewer_width"})
        EXPECT_EQ(applied.value(key).toInt(), saved.value(key).toInt()) << key;
    EXPECT_EQ(window->viewer()->mode(), QmrViewerMode::Capture);
    EXPECT_EQ(window->modeControl()->currentSegment(), 0);
}

// The names of the process's threads.
QStringList threads() {
    QStringList names;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + task + "/comm");
        // A thread can end between the listing and the opening of its file. Its id then stands in
        // for the name, and the list keeps its length.
        names << (comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : task);
    }
    // The listing order follows the thread ids, which differ for restarted threads. Sorted names
    // make two lists comparable, and equal names stay as separate entries.
    names.sort();
    return names;
}
int threadCount() { return threads().size(); }

TEST_F(MainWindow, NoThreadOutlivesTheWindow) {
    resetMachine(1);
    NamedDevices devices;
    devices.names = {"heron - 1"};
    devices.preferred = 0;
    // The process-wide services (never torn down) start with the first; the
    // codec pack's opening thread ends on its own.
    makeMainWindow(&devices).reset();
    // The opening thread must be gone before the reference list is taken, or that list would hold
    // a thread which later disappears.
    QmrDataSingleton::codecPack()->WaitOpened();
    // The codec libraries' own threads end a moment after: the list is
    // taken once it held for half a second.
    QStringList before = threads();
    QElapsedTimer held;
    held.start();
    for (int i = 0; i < 200 && held.elapsed() < 500; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        const QStringList now = threads();
        // A difference in either direction, a thread ended or started, begins the quiet period
        // anew, and the newest list becomes the reference.
        if (now != before) held.restart();
        before = now;
    }
    {
        const auto window = makeMainWindow(&devices);
        window->show();
        QApplication::processEvents();
        // Shows that a living window has threads of its own. Without this, the equality at the end
        // would hold even if nothing had been started.
        EXPECT_GT(threadCount(), before.size());
        window->close();
    }
    // A joined thread may linger in /proc for a moment.
    QElapsedTimer timer;
    // The loop below stops as soon as the lists agree and gives up after two seconds. The final
    // comparison then reports the names that differ.
    timer.start();
    while (threads() != before && timer.elapsed() < 2000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(threads(), before);
}

// Records the addresses the desktop services were asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // The desktop services call this slot by its name through the meta-object system. The name
    // must match the "open" given at registration, and the class needs Q_OBJECT.
    void open(const QUrl& url) { urls << url; }
};

TEST_F(MainWindow, TheSetupToolIsOpenedFromItsSettingOrBesideTheProgram) {
    resetMachine(0);
    NamedDevices devices;
    const auto window = makeMainWindow(&devices);
    // No display to find the tool's window on: each choice opens an address.
    const QByteArray display = qgetenv("DISPLAY");
    // The old value is kept above, because the change affects the whole process and has to be
    // undone at the end.
    qunsetenv("DISPLAY");
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    QDesktopServices::setUrlHandler("https", &recorder, "open");
    // The tool's path is read from this organisation-wide store, not from the program's own
    // default settings.
    QSettings registry(QSettings::UserScope, "QOV");

    struct Case {
        const char* stored;  // null: no value
        QString url;
    };
    // The last path holds characters with a meaning in addresses. Left bare, "#" would begin a
    // fragment and "?" a query, and the file path would end at "/tmp/a b". They must therefore
    // arrive as %23 and %3F.
    const Case cases[] = {
        {nullptr, QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + "/QOV Setupdesk").toString()},
        {"/opt/qov/QOV Setupdesk", "file:///opt/qov/QOV Setupdesk"},
        {"/tmp/a b#c?d", "file:///tmp/a b%23c%3Fd"},
    };
    for (const Case& c : cases) {
        if (c.stored) {
            registry.setValue("setupdeskPath", QString::fromUtf8(c.stored));
        } else {
            registry.remove("setupdeskPath");
        }
        // Writes the change out, so that another settings object sees the new value when the
        // launcher looks it up.
        registry.sync();
        recorder.urls.clear();
        window->openExternalSetupdesk();
        ASSERT_EQ(recorder.urls.size(), 1) << (c.stored ? c.stored : "none");
        // Full encoding makes the escapes visible, but it also turns each space into %20. Those
        // are turned back, because the expected addresses are written with plain spaces.
        EXPECT_EQ(recorder.urls[0].toString(QUrl::FullyEncoded).replace("%20", " "), c.url)
            << (c.stored ? c.stored : "none");
        EXPECT_TRUE(recorder.urls[0].isLocalFile());
    }
    registry.remove("setupdeskPath");
    recorder.urls.clear();
    window->openSoftwareSite();
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls[0], QUrl(QMR::uiStrings["menu_qov_software_site_url"]));
    // The recorder is a local of this test, so the handlers must be taken back before it goes out
    // of scope.
    QDesktopServices::unsetUrlHandler("file");
    QDesktopServices::unsetUrlHandler("https");
    // A null value means the variable was not set before, and it then stays unset instead of being
    // created empty.
    if (!display.isNull()) qputenv("DISPLAY", display);
}

}  // namespace

#include "mainwindow_test.moc"
#include "tests/app/support/viewermodeprinter.h"
