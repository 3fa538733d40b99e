// The batch capture dialog on a private X server in each theme: a list of
// three tapes with a mended name, a refused row and statuses of a run,
// saved as a PNG for review.
#include "app/guipaths.h"
#include "app/style/qovapplication.h"
#include "app/style/qovthemes.h"
#include "app/viewer/viewerstate.h"
#include "mediabin/batchcapture.h"
#include "mediabin/batchtableview.h"
#include "mediabin/edlmodel.h"
#include "streams/records/datadevice.h"
#include "streams/records/dataedl.h"
#include "tests/app/support/screentheme.h"
#include "tests/app/support/standinviewer.h"
#include "tests/support/screenpaint.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

extern bool g_binDisplay;

namespace {

using apptest::ScreenTheme;

// The directory comes from a macro set by the build. It has to be a string literal, since it is
// joined to "/gui" at compile time.
const QString kBatchOutput = QStringLiteral(MERROW_TEST_OUTPUT_DIR "/gui");

class BatchCaptureScreen : public testing::TestWithParam<ScreenTheme> {};

// Runs once per theme. Only the saving of the picture is checked; its content is not compared with
// anything.
TEST_P(BatchCaptureScreen, ListWithStatuses) {
    if (!g_binDisplay) GTEST_SKIP() << "Xvfb could not be started";
    const ScreenTheme c = GetParam();
    // Settings outlive a single case, so they are cleared before the capture path is pointed at
    // this case's temporary folder.
    QSettings().clear();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QSettings().setValue("prefs/capture_path", dir.path());
    QovApplication::installTheme(c.theme);
    // One folder per theme keeps the runs from overwriting each other's PNG. It must exist before
    // the grab, because saving a pixmap does not create directories.
    const QString folder = kBatchOutput + "/" + c.name;
    ASSERT_TRUE(QDir().mkpath(folder));

    struct Row {
        const char* name;
        const char* tape;
        const char* in;
        const char* out;
        int64_t tracks;
    };
    // Tape A001 appears in rows 0, 1 and 4, so its entries are not all adjacent. The second name
    // holds a slash, and the masks cover video with audio (0b111), audio alone (0b110) and video
    // alone (0b1).
    const Row rows[] = {
        {"Interview wide", "A001", "01:00:10:00", "01:00:11:00", 0b111},
        {"Interview/close", "A001", "01:00:20:00", "01:00:21:00", 0b111},
        {"Street ambience", "B002", "02:10:00:00", "02:10:30:00", 0b110},
        {"Slate", "BLACK", "00:59:50:00", "01:00:00:00", 0b1},
        {"Drone over the harbour", "A001", "01:01:00:00", "01:01:12:10", 0b1},
    };
    auto* edl = new StreamsDataEdl;
    int n = 0;
    for (const Row& row : rows) {
        edl->SetTypePathN(StreamsDataEdl::ClipName, QMR::toStreamsPath(row.name), n);
        edl->SetTypePathN(StreamsDataEdl::Tape, StreamsPath(row.tape), n);
        edl->SetTypePathN(StreamsDataEdl::MediaStart, StreamsPath(row.in), n);
        edl->SetTypePathN(StreamsDataEdl::MediaEnd, StreamsPath(row.out), n);
        edl->SetTypePathN(StreamsDataEdl::Duration, StreamsPath("00:00:01:00"), n);
        edl->SetType64N(StreamsDataEdl::Tracks, row.tracks, n);
        // The list model shows rate code 9 as 25.00.
        edl->SetType64N(StreamsDataEdl::RateCode, 9, n);
        ++n;
    }
    // Declared before the dialog, which is given a pointer to its viewer. Locals are destroyed in
    // reverse order, so the viewer outlives the dialog.
    apptest::StandInViewer viewer(QmrViewerMode::Capture);
    QmrBatchCapture dialog(edl, nullptr, &viewer.viewer());
    dialog.model()->setStatus(0, "Finished");
    dialog.model()->setStatus(1, "Capturing");
    dialog.table()->setCurrentIndex(dialog.model()->index(1, 0));
    dialog.resize(760, 320);
    dialog.move(0, 0);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Waits for the X server after the window is exposed and before the grab.
    testsupport::SyncWithXServer();
    EXPECT_TRUE(dialog.grab().save(folder + "/batch-capture.png"));
}

// The second function supplies the name of each case from its theme.
INSTANTIATE_TEST_SUITE_P(Themes, BatchCaptureScreen, apptest::screenThemes(), apptest::screenThemeName);

}  // namespace
