// The menu label: every press of any button is one menuClicked with the
// label, releases and the label's parent hear nothing.
#include "app/capture/qmrmenulabel.h"
#include "tests/app/support/widgetevents.h"

#include <QMouseEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Counts the presses that reach it, as a window under the label would.
class PressCounter : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

TEST(MenuLabel, EachPressOfAnyButtonIsOneClick) {
    PressCounter parent;
    QmrMenuLabel label("MOV", &parent);
    EXPECT_EQ(label.text(), "MOV");
    QSignalSpy clicks(&label, &QmrMenuLabel::menuClicked);
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        testsupport::mousePress(&label, QPoint(3, 4), button);
        testsupport::mouseRelease(&label, QPoint(3, 4), button);
    }
    ASSERT_EQ(clicks.size(), 3);
    for (const QList<QVariant>& click : clicks) EXPECT_EQ(click.at(1).value<QWidget*>(), &label);
    EXPECT_EQ(parent.presses, 0) << "the press is the menu's";
}

TEST(MenuLabel, TheEventIsTheOneThatArrived) {
    QmrMenuLabel label("DPX");
    QPoint seen;
    Qt::MouseButton button = Qt::NoButton;
    QObject::connect(&label, &QmrMenuLabel::menuClicked, [&](QMouseEvent* event, QWidget*) {
        seen = event->pos();
        button = event->button();
    });
    testsupport::mousePress(&label, QPoint(7, 2), Qt::RightButton);
    EXPECT_EQ(seen, QPoint(7, 2));
    EXPECT_EQ(button, Qt::RightButton);
}

}  // namespace
