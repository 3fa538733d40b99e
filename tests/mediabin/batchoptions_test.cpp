// The batch capture options dialog, run modally and answered on screen.
#include "app/widgets/qmrtimecodeedit.h"
#include "app/widgets/qovcombobox.h"
#include "app/widgets/qovwidgets.h"
#include "mediabin/batchcaptureoptions.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs the dialog, acting on it once it is the active modal widget.
int runWith(QmrBatchCaptureOptions& options, const std::function<void(QmrBatchCaptureOptions&)>& act) {
    int seen = 0;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() != &options || !options.isVisible() || seen) return;
        ++seen;
        act(options);
    });
    poll.start();
    const int result = options.exec();
    EXPECT_EQ(seen, 1);
    return result;
}

TEST(BatchCaptureOptions, AnswersOfEachWayOut) {
    struct Case {
        const char* name;
        std::function<void(QmrBatchCaptureOptions&)> act;
        int result;
        bool allItems;
        int handles;
    };
    const auto typeHandles = [](QmrBatchCaptureOptions& o, const QString& text) {
        QTest::mouseClick(o.addHandlesCheckBox(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(4, o.addHandlesCheckBox()->height() / 2));
        o.handleField()->selectAll();
        QTest::keyClicks(o.handleField(), text);
    };
    const Case cases[] = {
        {"accepted untouched", [](QmrBatchCaptureOptions& o) { o.continueButton()->click(); }, QDialog::Accepted,
         true, 0},
        // "1:05" at 25 frames per second: one second and five frames.
        {"handles typed", [&](QmrBatchCaptureOptions& o) {
             typeHandles(o, "1:05");
             o.continueButton()->click();
         },
         QDialog::Accepted, true, 30},
        {"handles typed then unchecked", [&](QmrBatchCaptureOptions& o) {
             typeHandles(o, "1:05");
             o.addHandlesCheckBox()->click();
             o.continueButton()->click();
         },
         QDialog::Accepted, true, 0},
        {"offline items only", [](QmrBatchCaptureOptions& o) {
             o.captureChoiceBox()->setCurrentIndex(1);
             o.continueButton()->click();
         },
         QDialog::Accepted, false, 0},
        {"cancel", [](QmrBatchCaptureOptions& o) { o.cancelButton()->click(); }, QDialog::Rejected, true, 0},
        {"closed by the title bar", [](QmrBatchCaptureOptions& o) { o.close(); }, QDialog::Rejected, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QmrBatchCaptureOptions options(nullptr, QOVTimeBase(25, 1));
        EXPECT_EQ(options.windowTitle(), "Batch Capture Options");
        EXPECT_TRUE(options.handleField()->isReadOnly());
        EXPECT_EQ(runWith(options, c.act), c.result);
        EXPECT_EQ(options.allSelectedItems(), c.allItems);
        EXPECT_TRUE(options.useLoggedClipSettings());
        EXPECT_EQ(options.handleFrames(), c.handles);
    }
}

}  // namespace
