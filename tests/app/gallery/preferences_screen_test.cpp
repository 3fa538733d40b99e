// The preferences window's four panes and the About window on the private
// X server in each theme, saved as PNGs beside ImageMagick's capture of the
// screen.
#include "app/style/qovapplication.h"
#include "app/style/qovthemes.h"
#include "app/window/about.h"
#include "app/window/preferencesdialog.h"
#include "convert/registercodecnodes.h"
#include "formats/registerfilenodes.h"
#include "streams/dynlib/dynlib.h"
#include "tests/app/support/screentheme.h"
#include "tests/support/screenpaint.h"

#include <QDir>
#include <QListWidget>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

// Walks the preferences dialog through its rows and then shows the About window, once per theme.
// Registration runs once for the suite. SetUp then resets the settings, installs the theme and
// creates the folder that the test body writes to. Pictures come from two sources: grab() has the
// widget paint itself into an image, while importScreen captures what the X server displays.
extern bool g_galleryDisplay;

namespace {

using apptest::ScreenTheme;
using apptest::importScreen;

const QString kOutput = QStringLiteral(MERROW_TEST_OUTPUT_DIR "/gui");

class PreferencesScreen : public testing::TestWithParam<ScreenTheme> {
protected:
    // The About window lists the readers and the build's codec libraries.
    static void SetUpTestSuite() {
        StreamsDynlib::SetProgramFolderForTesting(MERROW_BINARY_DIR);
        ASSERT_EQ(RegisterFileNodes(), 0);
        ASSERT_EQ(RegisterCodecNodes(), 0);
    }

    void SetUp() override {
        // A skip here also keeps the test body from running, but TearDown still runs.
        if (!g_galleryDisplay) GTEST_SKIP() << "Xvfb could not be started";
        QSettings().clear();
        // Stored after the clear, which would wipe it, and before the test body builds the dialog.
        QSettings().setValue("prefs/capture_path", "/media/capture/");
        QovApplication::installTheme(GetParam().theme);
        m_folder = kOutput + "/" + GetParam().name;
        ASSERT_TRUE(QDir().mkpath(m_folder));
    }
    void TearDown() override { QSettings().clear(); }

    QString m_folder;
};

TEST_P(PreferencesScreen, FourPanesAndTheAboutWindow) {
    QmrPreferences dialog;
    dialog.move(20, 20);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* panes = dialog.findChild<QListWidget*>();
    ASSERT_TRUE(panes);
    const char* const names[] = {"general", "viewer", "serial", "scripting"};
    // The row numbers index names, so both must keep the same order.
    for (int row = 0; row < 4; ++row) {
        panes->setCurrentRow(row);
        testsupport::SyncWithXServer();
        EXPECT_TRUE(dialog.grab().save(m_folder + "/preferences-" + names[row] + ".png")) << names[row];
    }
    // Taken once after the loop, so it shows the last row, scripting.
    EXPECT_TRUE(importScreen(m_folder + "/preferences-screen.png"));
    // The About window opens at the same position, so the dialog must be gone before the next
    // capture.
    dialog.hide();

    QmrAbout about;
    about.move(20, 20);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    testsupport::SyncWithXServer();
    EXPECT_TRUE(about.grab().save(m_folder + "/about.png"));
    EXPECT_TRUE(importScreen(m_folder + "/about-screen.png"));
}

INSTANTIATE_TEST_SUITE_P(Themes, PreferencesScreen, apptest::screenThemes(), apptest::screenThemeName);

}  // namespace
