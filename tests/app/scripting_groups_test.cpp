// The six command groups on a stand-in main window: which call each
// method makes, what it answers, and what it leaves alone.
#include "app/guipaths.h"
#include "app/guiwindows.h"
#include "app/scripting/scriptgroups.h"
#include "app/scripting/scriptreplies.h"
#include "tests/app/support/fakescripttarget.h"
#include "tests/app/support/qstringprinter.h"
#include "tests/app/support/viewermodeprinter.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

using apptest::FakeScriptTarget;

// The path goes through the real parser as a C string, so a raw NUL would end it; tests that need
// a NUL in the parameter write %00.
QByteArray run(FakeScriptTarget& target, const QByteArray& path) {
    return QMR::runScriptCommand(target, QMR::parseScriptCommand(path.constData()));
}

// An empty calls text is a check too: the command must have left the target alone.
struct CommandCase {
    const char* path;
    // The reply; empty for nothing to return.
    const char* reply;
    // The calls made, joined by " ; ".
    const char* calls;
};

// Each row gets its own target, so no row depends on the one before. The setUp function, when
// given, changes the target before the command runs. The log is compared as one joined text, so a
// call that is missing, repeated or out of order fails.
void expectCommands(const std::vector<CommandCase>& cases, const std::function<void(FakeScriptTarget&)>& setUp = {}) {
    for (const CommandCase& c : cases) {
        FakeScriptTarget target;
        if (setUp) setUp(target);
        EXPECT_EQ(run(target, c.path), QByteArray(c.reply)) << c.path;
        EXPECT_EQ(target.log.join(" ; "), QString::fromUtf8(c.calls)) << c.path;
    }
}

// The add_files row shows both separators: the parameter is split at "<=>" and each "?" becomes
// "/", so "C:?clips?a.mov<=>?tmp?b?.mov" gives "C:/clips/a.mov" and "/tmp/b/.mov". A frame that is
// not a number counts as 0. Mode names are compared with their case, so "Capture" makes no call,
// and "output" and "edit_to_tape" select the same segment 2.
TEST(ScriptGroups, EveryMethodMakesItsCallAndAnswersItsForm) {
    // The order in the calls column matters for the capture group: the mode control goes to
    // segment 0 before crashRecord or the file name is asked for. A play_file that cannot open its
    // file answers the error and never reaches play.
    expectCommands({
        {"/app/size", "{\"value\": {\"w\": 1065,\"h\": 833}}", ""},
        {"/app/device_index", "{\"value\": 0}", ""},
        {"/app/set_device_index/1", "", "selectDeviceAction:Card 2:1"},
        {"/app/set_device_index/-1", "", "selectDeviceAction:None:-1"},
        {"/bin/add_files/C:?clips?a.mov<=>?tmp?b?.mov", "", "addItemsWithPaths:C:/clips/a.mov|/tmp/b/.mov"},
        {"/bin/files", "{\"value\": []}", ""},
        {"/bin/visible", "{\"value\": true}", ""},
        {"/bin/set_visible/0", "", "setBinVisible:0"},
        {"/bin/set_visible/false", "", "setBinVisible:0"},
        {"/bin/set_visible/no", "", "setBinVisible:1"},
        {"/viewer/play", "", "play"},
        {"/viewer/pause", "", "pause"},
        {"/viewer/stop", "", "stop:"},
        {"/viewer/goto_in_point", "", "gotoInPoint"},
        {"/viewer/goto_out_point", "", "gotoOutPoint"},
        {"/viewer/goto_frame/120", "", "gotoFrame:120"},
        {"/viewer/goto_frame/x", "", "gotoFrame:0"},
        {"/viewer/set_mode/capture", "", "viewerModeSegmentChanged:0"},
        {"/viewer/set_mode/playback", "", "viewerModeSegmentChanged:1"},
        {"/viewer/set_mode/edit_to_tape", "", "viewerModeSegmentChanged:2"},
        {"/viewer/set_mode/output", "", "viewerModeSegmentChanged:2"},
        {"/viewer/set_mode/Capture", "", ""},
        {"/viewer/set_settings_visible/1", "", "setViewerSettingsVisible:1"},
        {"/viewer/set_settings_visible/false", "", "setViewerSettingsVisible:0"},
        {"/viewer/loaded_file", "{\"value\": null}", ""},
        {"/viewer/frames", "{\"value\": 0}", ""},
        {"/viewer/mode", "{\"value\": \"playback\"}", ""},
        {"/viewer/settings_visible", "{\"value\": false}", ""},
        {"/viewer/load_file/?no?such.mov", "{\"error\": \"cannot open /no/such.mov\"}", "openClipFile:/no/such.mov"},
        {"/viewer/play_file/?no?such.mov", "{\"error\": \"cannot open /no/such.mov\"}", "openClipFile:/no/such.mov"},
        {"/capture/stop_record", "", "stop:"},
        {"/capture/start_record", "", "setCurrentModeSegment:0 ; crashRecord"},
        {"/capture/set_file_name/take_7", "", "setCurrentModeSegment:0 ; setCaptureFileName:file_name=take_7"},
        {"/capture/set_file_name", "", "setCurrentModeSegment:0"},
        {"/prefs/size", "{\"value\": {\"w\": 500,\"h\": 400}}", ""},
        {"/prefs/visible", "{\"value\": false}", ""},
        {"/log/anything/at_all", "", ""},
    });
}

TEST(ScriptGroups, OpenFilesAndQueriesAnswerWhatTheViewerHolds) {
    FakeScriptTarget target;
    target.openable << "/clips/take1.mov";
    target.frameCount = 300;
    target.binPaths << "/clips/a.mov" << QString::fromUtf8("/clips/caf\xc3\xa9.mov");
    EXPECT_EQ(run(target, "/viewer/load_file/?clips?take1.mov"), QByteArray());
    EXPECT_EQ(run(target, "/viewer/loaded_file"), QByteArray("{\"value\": \"/clips/take1.mov\"}"));
    EXPECT_EQ(run(target, "/viewer/frames"), QByteArray("{\"value\": 300}"));
    EXPECT_EQ(run(target, "/bin/files"), QByteArray("{\"value\": [\"/clips/a.mov\",\"/clips/caf\\u00e9.mov\"]}"));
    // Clearing the log leaves just the calls of play_file, so the list below can be compared
    // whole: open first, then play.
    target.log.clear();
    EXPECT_EQ(run(target, "/viewer/play_file/?clips?take1.mov"), QByteArray());
    EXPECT_EQ(target.log, QStringList({"openClipFile:/clips/take1.mov", "play"}));
    // Output is reported as "edit_to_tape", although set_mode takes "output" as well. A script
    // that sets "output" and reads the mode back sees the other name.
    target.viewerMode = QmrViewerMode::Output;
    EXPECT_EQ(run(target, "/viewer/mode"), QByteArray("{\"value\": \"edit_to_tape\"}"));
    target.viewerMode = QmrViewerMode::Capture;
    EXPECT_EQ(run(target, "/viewer/mode"), QByteArray("{\"value\": \"capture\"}"));
    // Already in capture: the mode control is left alone.
    target.log.clear();
    EXPECT_EQ(run(target, "/capture/start_record"), QByteArray());
    EXPECT_EQ(target.log, QStringList({"crashRecord"}));
}

TEST(ScriptGroups, UnknownNamesOtherCaseAndMissingParametersDoNothing) {
    expectCommands({
        {"/nothing/size", "", ""},
        {"/App/size", "", ""},
        {"/app/Size", "", ""},
        {"/app", "", ""},
        {"/", "", ""},
        {"/viewer/goto_frame", "", ""},
        {"/viewer/load_file", "", ""},
        {"/viewer/set_mode", "", ""},
        {"/viewer/set_settings_visible", "", ""},
        {"/bin/set_visible", "", ""},
        {"/bin/add_files", "", ""},
        {"/bin/add_files/<=><=>", "", ""},
        {"/app/set_size", "", ""},
        {"/app/set_size/100", "", ""},
        {"/app/set_size/1x2x3", "", ""},
        {"/app/set_position/5", "", ""},
        {"/app/set_device_index", "", ""},
        {"/app/set_device_index/2", "", ""},
        {"/app/set_device_index/7", "", ""},
        {"/app/set_device_index/-2", "", ""},
        // Surplus parts are dropped.
        {"/viewer/goto_frame/12/13/14", "", "gotoFrame:12"},
    });
}

TEST(ScriptGroups, WithoutAViewerOrDialogNothingRunsAndQueriesSaySo) {
    expectCommands(
        {
            {"/viewer/play", "", ""},
            {"/viewer/load_file/?a.mov", "", ""},
            {"/viewer/set_mode/capture", "", ""},
            {"/viewer/loaded_file", "{\"value\": null}", ""},
            {"/viewer/frames", "{\"value\": 0}", ""},
            {"/viewer/mode", "{\"value\": null}", ""},
            {"/viewer/settings_visible", "{\"value\": false}", ""},
            {"/capture/start_record", "", ""},
            {"/capture/set_file_name/a", "", ""},
            {"/prefs/size", "", ""},
            {"/prefs/set_visible/1", "", ""},
        },
        [](FakeScriptTarget& target) {
            // The two flags are independent: the first takes the viewer away, the second destroys
            // the preferences dialog.
            target.viewer = false;
            target.preferences.reset();
        });
}

TEST(ScriptGroups, AFileNameTheCaptureCouldNotWriteUnderChangesNothing) {
    // The limit is 255 bytes. These are ASCII letters, one byte each, so 256 is the first length
    // that is refused.
    const QString tooLong(256, QLatin1Char('n'));
    const QStringList refused = {"a?b", "..", "x..y", ".", QString::fromUtf8("a\x01" "b"), "a\\b", tooLong};
    for (const QString& name : refused) {
        FakeScriptTarget target;
        const QByteArray reply = run(target, "/capture/set_file_name/" + name.toUtf8());
        // The expected reason comes from fileNameProblem itself, on the decoded name: "a?b" is
        // judged as "a/b", which holds a separator. The wording may change without touching this
        // test, as long as the reply carries the same text.
        const QString reason = QMR::fileNameProblem(QMR::decodeScriptPath(name));
        ASSERT_FALSE(reason.isEmpty()) << name.toStdString();
        EXPECT_EQ(reply, QMR::replyError(reason)) << name.toStdString();
        EXPECT_TRUE(target.log.isEmpty()) << name.toStdString();
        // The mode is still Playback, so the name is judged before the switch to capture and a
        // refused one has no side effect.
        EXPECT_EQ(target.viewerMode, QmrViewerMode::Playback);
    }
    // 255 bytes pass; a name the capture setup gives up on comes back with
    // its reason.
    FakeScriptTarget target;
    EXPECT_EQ(run(target, "/capture/set_file_name/" + QByteArray(255, 'n')), QByteArray());
    // This reason comes from the setup of the capture, after the name itself has passed, and is
    // handed on to the client word for word.
    target.captureRefusal = "the name is already taken";
    EXPECT_EQ(run(target, "/capture/set_file_name/take"), QByteArray("{\"error\": \"the name is already taken\"}"));
}

// A viewer that stays out of capture mode (no card, or one that cannot
// capture): a record answers why and is not asked for; a name is still
// the capture page's to keep.
TEST(ScriptGroups, ARecordTheViewerCannotTakeAnswersWhy) {
    // The log holds the attempt to switch but no crashRecord after it. The names below it are kept
    // although the same switch did not succeed.
    expectCommands(
        {
            {"/capture/start_record", "{\"error\": \"The card is not available.\"}", "setCurrentModeSegment:0"},
            {"/capture/set_file_name/take_7", "", "setCurrentModeSegment:0 ; setCaptureFileName:file_name=take_7"},
            {"/capture/set_file_name", "", "setCurrentModeSegment:0"},
        },
        [](FakeScriptTarget& target) { target.captureModeRefusal = "The card is not available."; });
}

// A path whose bytes are not UTF-8 would run on U+FFFD instead of what was
// sent; a NUL is kept, so a name or a path holding one is refused whole
// rather than cut short at it.
TEST(ScriptGroups, APathThatIsNotUtf8OrHoldsANulRunsOnNothingElse) {
    // The UTF-8 check comes before the method is looked at: "/viewer/mode/%E2%82" is refused
    // although mode ignores its parameter. A NUL is judged by each method: "capture" with a NUL
    // matches no mode and does nothing, while file paths answer an error. One bad path refuses the
    // whole add_files list, so "/a.mov" is not added either.
    expectCommands({
        {"/capture/set_file_name/a%FFb", "{\"error\": \"the request path is not UTF-8\"}", ""},
        {"/capture/set_file_name/a\xff" "b", "{\"error\": \"the request path is not UTF-8\"}", ""},
        {"/capture/set_file_name/%C0%AF", "{\"error\": \"the request path is not UTF-8\"}", ""},
        {"/capture/start_record/%ED%A0%80", "{\"error\": \"the request path is not UTF-8\"}", ""},
        {"/viewer/set_mode/capture%FF", "{\"error\": \"the request path is not UTF-8\"}", ""},
        {"/viewer/mode/%E2%82", "{\"error\": \"the request path is not UTF-8\"}", ""},
        {"/capture/set_file_name/a%00b", "{\"error\": \"a name may not hold control characters\"}", ""},
        {"/capture/set_file_name/%00", "{\"error\": \"a name may not hold control characters\"}", ""},
        {"/viewer/set_mode/capture%00", "", ""},
        {"/viewer/load_file/%3Fa.mov%00x", "{\"error\": \"cannot open /a.mov\\u0000x\"}", ""},
        {"/viewer/play_file/%3Fa.mov%00", "{\"error\": \"cannot open /a.mov\\u0000\"}", ""},
        {"/bin/add_files/%3Fa.mov<=>%3Fb%00.mov", "{\"error\": \"cannot open /b\\u0000.mov\"}", ""},
        // Escapes of valid UTF-8 name what they spell.
        {"/capture/set_file_name/caf%C3%A9", "", "setCurrentModeSegment:0 ; setCaptureFileName:file_name=caf\xc3\xa9"},
    });
}

TEST(ScriptGroups, WindowSizesStayBetweenTheMinimumAndTheDesktop) {
    const QRect desktop = QMR::availableDesktop();
    // The cases below use the desktop's size as their upper limit, so an empty desktop ends the
    // test here.
    ASSERT_FALSE(desktop.isEmpty());
    FakeScriptTarget target;
    QWidget* window = target.window.get();
    struct SizeCase {
        const char* parameter;
        QSize size;
    };
    // A part that is not a number counts as 0 and, like a negative one, is raised to the minimum
    // of 400 x 300. The two sides are handled separately: "700x" keeps its width of 700 and gets
    // the smallest height, 300.
    const SizeCase cases[] = {
        {"800x600", QSize(800, 600)},
        {"100000x100000", desktop.size()},
        {"-5x-7", QSize(400, 300)},
        {"axb", QSize(400, 300)},
        {"700x", QSize(700, 300)},
    };
    for (const SizeCase& c : cases) {
        // The size is read twice, from the widget and through /app/size, so the setter and the
        // query must agree.
        run(target, QByteArray("/app/set_size/") + c.parameter);
        EXPECT_EQ(window->size(), c.size) << c.parameter;
        EXPECT_EQ(run(target, "/app/size"), QMR::replySize(c.size)) << c.parameter;
    }
    // The dialog shares the upper limit with the window but has its own minimum, 200 x 100.
    QWidget* dialog = target.preferences.get();
    run(target, "/prefs/set_size/100000x100000");
    EXPECT_EQ(dialog->size(), desktop.size());
    run(target, "/prefs/set_size/1x1");
    EXPECT_EQ(dialog->size(), QSize(200, 100));

    // A position inside the desktop is taken; one that would leave the
    // window off it centres the window.
    run(target, "/app/set_size/400x300");
    // At 400 x 300 the window reaches from 10,20 to about 410,320, so it has room on the desktop
    // and the position is taken unchanged.
    run(target, "/app/set_position/10,20");
    EXPECT_EQ(run(target, "/app/position"), QMR::replyPosition(QPoint(10, 20)));
    run(target, "/app/set_position/-100000,100000");
    // What is checked is that the whole window lies on the desktop, not the exact spot, which
    // depends on the screen's size.
    EXPECT_TRUE(desktop.contains(window->geometry()));
    run(target, "/prefs/set_position/30,40");
    EXPECT_EQ(run(target, "/prefs/position"), QMR::replyPosition(QPoint(30, 40)));
}

TEST(ScriptGroups, ThePreferencesDialogShowsAndHidesAndQuitClosesTheWindow) {
    FakeScriptTarget target;
    run(target, "/prefs/set_visible/1");
    EXPECT_TRUE(target.preferences->isVisible());
    EXPECT_EQ(run(target, "/prefs/visible"), QByteArray("{\"value\": true}"));
    run(target, "/prefs/set_visible/false");
    EXPECT_FALSE(target.preferences->isVisible());

    // The window has to be shown first: one that was never shown is hidden already, and the last
    // check would pass without a quit.
    target.window->show();
    ASSERT_TRUE(target.window->isVisible());
    EXPECT_EQ(run(target, "/app/quit"), QByteArray());
    EXPECT_FALSE(target.window->isVisible());
}

}  // namespace
