// The bin's actions on a private X server: the options dialog and the
// media-deletion question with its list of what goes, in each theme, as
// PNGs; and Alt held on the real keyboard while the trash button is
// clicked, which asks to delete media instead of removing items.
#include "app/style/qovapplication.h"
#include "app/style/qovthemes.h"
#include "app/widgets/qmrtimecodeedit.h"
#include "app/widgets/qovwidgets.h"
#include "mediabin/batchcaptureoptions.h"
#include "mediabin/binitem.h"
#include "mediabin/binmodel.h"
#include "mediabin/binpanel.h"
#include "mediabin/binview.h"
#include "tests/app/support/screentheme.h"
#include "tests/mediabin/support/binactionfixtures.h"
#include "tests/mediabin/support/mediafixtures.h"
#include "tests/support/screenpaint.h"
#include "tests/support/xinput.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

extern bool g_binDisplay;

using namespace binactions;

namespace {

using apptest::ScreenTheme;

const QString kOutput = QStringLiteral(MERROW_TEST_OUTPUT_DIR "/gui");

// Holds the temporary folder and the clean-up shared by the themed cases. The Alt test below is a
// plain TEST and does its own set-up.
class BinActionsScreen : public testing::TestWithParam<ScreenTheme> {
protected:
    void SetUp() override {
        // A skip or a failed assertion in SetUp keeps the test body from running, but TearDown
        // still runs.
        if (!g_binDisplay) GTEST_SKIP() << "Xvfb could not be started";
        QSettings().clear();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override {
        // Probes are waited for while the files still exist: the temporary folder is a member and
        // is removed only after TearDown.
        QmrBrowserModel::waitForProbes(60000);
        // Put back here as well as in the test, so a case that stops early on an assertion does
        // not leave the next one with real message boxes.
        QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer);
        QSettings().clear();
    }
    // A sequence in its own capture folder and a clip beside it, in a bin.
    void fillBin(QmrBrowser& bin) {
        const QString capture = dir.filePath("capture");
        QVariantList records;
        for (int i = 0; i < 4; ++i)
            binfixtures::touch(QStringLiteral("%1/shot_1_/shot_1_%2.dpx").arg(capture).arg(i, 8, 10, QLatin1Char('0')));
        binfixtures::touch(capture + "/shot_1_/shot_1_.wav");
        binfixtures::touch(capture + "/interview.mov");
        // The sequence enters the bin through its first frame alone; the other three frames and
        // the .wav are only on disk.
        records << itemRecord(capture + "/shot_1_/shot_1_00000000.dpx", {{kGenre, "Video"}, {kSequence, "Yes"}})
                << itemRecord(capture + "/interview.mov", {{kGenre, "Audio-Video"}, {kSequence, "No"}});
        bin.addBinItems(records);
        drainProbes();
        // Genre and sequence are set by hand once the probes have drained, so these values come
        // last. The .dpx ending tells the sequence from the clip.
        for (QmrBrowserItem* item : bin.model()->root()->children()) {
            const bool sequence = item->text(QmrBrowserItem::Path).endsWith(".dpx");
            bin.model()->setItemData(item, kGenre, sequence ? "Video" : "Audio-Video");
            bin.model()->setItemData(item, kSequence, sequence ? "Yes" : "No");
        }
    }
    QTemporaryDir dir;
};

TEST_P(BinActionsScreen, OptionsDialogAndDeletionQuestion) {
    const ScreenTheme c = GetParam();
    QovApplication::installTheme(c.theme);
    const QString folder = kOutput + "/" + c.name;
    ASSERT_TRUE(QDir().mkpath(folder));

    {
        // The block destroys the options dialog before the bin is shown.
        QmrBatchCaptureOptions options(nullptr, QOVTimeBase(25, 1));
        options.move(20, 20);
        options.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&options));
        options.addHandlesCheckBox()->setChecked(true);
        // At 25 frames a second this is 25 + 5 = 30 frames.
        options.handleField()->setText("00:00:01:05");
        testsupport::SyncWithXServer();
        EXPECT_TRUE(options.grab().save(folder + "/batch-capture-options.png"));
    }

    QmrBrowser bin;
    bin.resize(420, 600);
    fillBin(bin);
    selectAllItems(bin);
    bin.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bin));
    // The real box: its details shown, grabbed, then cancelled.
    QmrPrompt::setResponder({});
    QString details;
    bool grabbed = false;
    QTimer poll;
    poll.setInterval(20);
    // deleteSelectedMedia() blocks in the box's own event loop, so the box can only be handled
    // from a timer running inside that loop. Polling copes with the box not being up on the first
    // tick, and the grabbed flag keeps a later tick from handling it twice.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || grabbed) return;
        for (QAbstractButton* button : box->buttons()) {
            // Qt gives the button that unfolds the detailed text the action role; clicking it
            // opens the list before the grab.
            if (box->buttonRole(button) == QMessageBox::ActionRole) button->click();
        }
        // The details shown and laid out.
        testsupport::SyncWithXServer();
        details = box->detailedText();
        grabbed = box->grab().save(folder + "/delete-media-question.png");
        // Cancel ends the modal loop, which lets deleteSelectedMedia() return and leaves the files
        // in place.
        box->button(QMessageBox::Cancel)->click();
    });
    // Must be started before the blocking call below, or nothing would close the box.
    poll.start();
    bin.deleteSelectedMedia();
    poll.stop();
    QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer);
    EXPECT_TRUE(grabbed);
    EXPECT_EQ(details.split('\n').size(), 7) << "four frames, the companion, the clip and the folder";
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("capture/shot_1_/shot_1_00000000.dpx"))) << "cancelled";
}

INSTANTIATE_TEST_SUITE_P(Themes, BinActionsScreen, apptest::screenThemes(), apptest::screenThemeName);

// Alt held on the real keyboard while the trash button is clicked asks to
// delete media; the same click without Alt removes the items.
TEST(BinActionsAlt, AltWithTheTrashButtonAsksToDeleteMedia) {
    if (!g_binDisplay) GTEST_SKIP() << "Xvfb could not be started";
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.mov");
    binfixtures::touch(clip);
    QmrBrowser bin;
    bin.resize(420, 600);
    bin.move(0, 0);
    bin.addBinItems(QVariantList{itemRecord(clip, {{kGenre, "Audio-Video"}})});
    drainProbes();
    bin.model()->setItemData(bin.model()->root()->child(0), kGenre, "Audio-Video");
    bin.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bin));
    // The Alt key is sent as real keyboard input, so the bin has to be the active window.
    bin.activateWindow();
    selectAllItems(bin);
    auto* trash = bin.findChild<QPushButton*>("trashButton");
    ASSERT_NE(trash, nullptr);
    // xdotool moves the pointer in screen coordinates, hence the global position, taken once the
    // window is exposed.
    const QPoint at = trash->mapToGlobal(trash->rect().center());

    // done says when the bin has acted on the click.
    const auto clickTrash = [&](bool alt, const std::function<bool()>& done) {
        // Builds one chain of xdotool commands. Alt goes down before the click and comes up after
        // it within the same chain, so it is held throughout and not left pressed for the second
        // click. The pauses give each step time to arrive.
        QStringList args{"mousemove", QString::number(at.x()), QString::number(at.y()), "sleep", "0.2"};
        if (alt) args << "keydown" << "alt" << "sleep" << "0.2";
        args << "click" << "1" << "sleep" << "0.2";
        if (alt) args << "keyup" << "alt";
        return testsupport::XdotoolWhileServing(args, done);
    };
    {
        PromptScript script({{"Delete Selected", QMessageBox::Cancel}});
        // The recorded question is the sign that the click was handled, since cancelling changes
        // nothing in the bin.
        ASSERT_TRUE(clickTrash(true, [&] { return !script.asked.isEmpty(); }));
        EXPECT_EQ(script.titles(), QStringList({"Delete Selected"}));
        EXPECT_EQ(bin.model()->root()->childCount(), 1);
        EXPECT_TRUE(QFileInfo::exists(clip));
    }
    {
        PromptScript script;
        // Selected afresh so that the plain click has an item to remove.
        selectAllItems(bin);
        // Here the emptied bin is the sign. If it never empties, the titles of whatever was asked
        // are printed.
        ASSERT_TRUE(clickTrash(false, [&] { return bin.model()->root()->childCount() == 0; }))
            << script.titles().join(", ").toStdString();
        EXPECT_TRUE(script.asked.isEmpty());
        EXPECT_EQ(bin.model()->root()->childCount(), 0);
        // Removing the item from the bin leaves its file on disk.
        EXPECT_TRUE(QFileInfo::exists(clip));
    }
}

}  // namespace
