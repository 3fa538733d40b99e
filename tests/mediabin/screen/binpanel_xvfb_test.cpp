// The bin panel on a private X server in each theme: a saved bin loaded,
// its video clip probed and selected, the panel grabbed and captured by
// ImageMagick; the capture must show the clip's thumbnail in the well.
#include "app/services/datasingleton.h"
#include "app/style/qovapplication.h"
#include "app/style/qovthemes.h"
#include "app/widgets/qovwidgets.h"
#include "mediabin/binitem.h"
#include "mediabin/binmodel.h"
#include "mediabin/binpanel.h"
#include "mediabin/binview.h"
#include "tests/app/support/screentheme.h"
#include "tests/mediabin/support/mediafixtures.h"
#include "tests/support/screenpaint.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

// The main of these tests sets this from the display session before any test runs; SetUp reads it
// to skip.
extern bool g_binDisplay;

namespace {

using apptest::ScreenTheme;
using apptest::coloursIn;

const QString kPanelOutput = QStringLiteral(MERROW_TEST_OUTPUT_DIR "/gui");

class BinPanelScreen : public testing::TestWithParam<ScreenTheme> {
protected:
    // A skip or a failed assertion here keeps the test body from running, but TearDown still runs,
    // so the settings are cleared either way.
    void SetUp() override {
        if (!g_binDisplay) GTEST_SKIP() << "Xvfb could not be started";
        QSettings().clear();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override {
        // Probes may still be reading files under dir, which is deleted with the fixture after
        // this returns.
        QmrBrowserModel::waitForProbes(60000);
        QSettings().clear();
    }
    QTemporaryDir dir;
};

TEST_P(BinPanelScreen, LoadedBinWithAVideoClipSelected) {
    const ScreenTheme c = GetParam();
    QovApplication::installTheme(c.theme);
    const QString folder = kPanelOutput + "/" + c.name;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString fixture = binfixtures::metadataMov("panel.mov", "Ann Author", "(c) 2026");
    ASSERT_FALSE(fixture.isEmpty());
    const QString clip = dir.filePath("interview.mov");
    // The fixture folder is shared between test processes, so the bin gets a copy of its own under
    // dir.
    ASSERT_TRUE(QFile::copy(fixture, clip));
    const QString sound = binfixtures::wav(48000);
    QDir(dir.path()).mkdir("reel");
    ASSERT_TRUE(QFile::copy(sound, dir.filePath("reel/room tone.wav")));

    const QString binFile = dir.filePath("Dailies.mwbin");
    {
        // This browser only writes the bin file. It is destroyed at the end of the block, so the
        // panel below gets its items from the file alone.
        QmrBrowser maker;
        const QStringList paths{clip, dir.filePath("reel")};
        maker.addItemsWithPaths(&paths);
        QmrBrowserModel::waitForProbes(60000);
        ASSERT_TRUE(maker.writeBinFile(binFile));
    }

    QmrBrowser bin;
    bin.resize(420, 832);
    bin.move(0, 0);
    ASSERT_TRUE(bin.loadBin(binFile, true));
    bin.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bin));
    // Looks the item up by its path on each call, so the polling below reads the model's current
    // text.
    const auto online = [&] { return bin.model()->textAt(bin.view()->itemForPath(clip), QmrBrowserItem::Online); };
    (void)QTest::qWaitFor([&] { return online() == "Yes"; }, 10000);
    // Asserted apart from the wait, so that a timeout reports the text found instead of a bare
    // false.
    ASSERT_EQ(online(), "Yes");
    bin.view()->expandAll();
    ASSERT_TRUE(bin.view()->selectItemWithPath(clip));
    // The selection's pane and thumbnail follow the panel's own probe of the
    // clip, which a loaded machine finishes late.
    QImage blank;
    // The blank thumbnail's colour count is the baseline: if it had 3 colours, the well would need
    // at least 14 to pass.
    QmrDataSingleton::instance()->thumbnailForPath("_empty_thumbnail_", blank);
    QovImageWell* well = bin.thumbnailWell();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return bin.infoPane()->toPlainText().contains("Author: Ann Author") &&
                   coloursIn(well->grab().toImage(), well->rect()) > coloursIn(blank, blank.rect()) + 10;
        },
        20000));
    testsupport::SyncWithXServer();

    const QString grabbed = folder + "/bin-panel.png";
    EXPECT_TRUE(bin.grab().save(grabbed));
    const QString screen = folder + "/bin-panel-screen.png";
    // A picture left by an earlier run must not pass for this one's capture.
    QFile::remove(screen);
    ASSERT_EQ(QProcess::execute("import", {"-window", "root", screen}), 0);
    const QImage captured(screen);
    ASSERT_FALSE(captured.isNull());
    // The capture is of the root window, so global coordinates serve directly as pixel positions
    // in it.
    const QRect wellOnScreen(well->mapToGlobal(QPoint(0, 0)), well->size());
    EXPECT_GT(coloursIn(captured, wellOnScreen), coloursIn(blank, blank.rect()) + 10)
        << "the well shows the clip's thumbnail, not the blank one";
    EXPECT_TRUE(bin.infoPane()->toPlainText().contains("Author: Ann Author"));
}

INSTANTIATE_TEST_SUITE_P(Themes, BinPanelScreen, apptest::screenThemes(), apptest::screenThemeName);

}  // namespace
