// The styled widget set: the segment bar, the combo box with its checked
// current item, separators and headings, and the indexed menu.
#include "app/style/qovapplication.h"
#include "app/style/qovthemes.h"
#include "app/widgets/qmrtimecodeedit.h"
#include "app/widgets/qovcombobox.h"
#include "app/widgets/qovmenu.h"
#include "app/widgets/qovsegmentcontrol.h"
#include "app/widgets/qovwidgets.h"

#include "tests/app/support/widgetevents.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleFactory>

#include <gtest/gtest.h>

namespace {

// The object names in order from the first segment to the last. They encode each segment's place
// in the bar.
QStringList names(const QovSegmentControl& bar) {
    QStringList list;
    for (int i = 0; i < bar.count(); ++i) list << bar.segmentWidget(i)->objectName();
    return list;
}

// An item that has no check state yields an invalid variant, which converts to Qt::Unchecked, so
// unmarked and unchecked items look the same here.
QList<Qt::CheckState> checkStates(const QovComboBox& box) {
    QList<Qt::CheckState> states;
    for (int i = 0; i < box.count(); ++i) states << box.itemData(i, Qt::CheckStateRole).value<Qt::CheckState>();
    return states;
}

}  // namespace

TEST(QovSegmentControl, NamesAndSignalsAsSegmentsArrive) {
    // The second argument is the width of each segment, checked further down.
    QovSegmentControl bar(nullptr, 70);
    EXPECT_EQ(bar.count(), 0);
    EXPECT_EQ(bar.currentSegment(), -1);
    // The signal has two overloads, one with the index and one with the text, so each spy must
    // name the one it wants. Both are in place before the first segment arrives, to catch the
    // signal it causes.
    QSignalSpy byIndex(&bar, QOverload<int>::of(&QovSegmentControl::currentSegmentChanged));
    QSignalSpy byText(&bar, QOverload<const QString&>::of(&QovSegmentControl::currentSegmentChanged));

    struct Step {
        const char* text;
        QStringList names;
    };
    // Each step lists the names of the whole bar, because adding a segment also renames an earlier
    // one: when "output" arrives, "playback" turns from the end into a middle segment. A lone
    // segment is named as the start.
    const Step steps[] = {
        {"capture", {"segmentedControlStart"}},
        {"playback", {"segmentedControlStart", "segmentedControlEnd"}},
        {"output", {"segmentedControlStart", "segmentedControlWithin", "segmentedControlEnd"}},
        {"fourth", {"segmentedControlStart", "segmentedControlWithin", "segmentedControlWithin", "segmentedControlEnd"}},
    };
    for (const Step& step : steps) {
        bar.addSegment(step.text);
        EXPECT_EQ(names(bar), step.names) << step.text;
    }
    // The first segment became current once, with one signal of each kind.
    EXPECT_EQ(bar.currentSegment(), 0);
    // Still one after four segments: those added later do not take over the choice and send
    // nothing.
    ASSERT_EQ(byIndex.size(), 1);
    EXPECT_EQ(byIndex[0][0].toInt(), 0);
    ASSERT_EQ(byText.size(), 1);
    EXPECT_EQ(byText[0][0].toString(), "capture");
    EXPECT_TRUE(bar.segmentWidget(0)->isChecked());
    EXPECT_EQ(bar.segmentWidget(1)->width(), 70);
    EXPECT_EQ(bar.segmentWidget(0)->focusPolicy(), Qt::NoFocus);
    // Four segments have indexes 0 to 3, so 4 is the first one outside.
    EXPECT_EQ(bar.segmentWidget(4), nullptr);
    EXPECT_EQ(bar.segmentIndexOf(bar.segmentWidget(2)), 2);
    // A widget that is no segment, even the bar itself, gives -1.
    EXPECT_EQ(bar.segmentIndexOf(&bar), -1);
}

TEST(QovSegmentControl, ClicksChooseOneSegmentAndAReclickIsSilent) {
    QovSegmentControl bar;
    for (const char* text : {"capture", "playback", "output"}) bar.addSegment(text);
    // The spies come after the segments, so the signal sent for the first one is not counted.
    QSignalSpy byIndex(&bar, QOverload<int>::of(&QovSegmentControl::currentSegmentChanged));
    QSignalSpy byText(&bar, QOverload<const QString&>::of(&QovSegmentControl::currentSegmentChanged));

    // One number holds both kinds of action. Zero and above is a click on that segment; below
    // that, n is recovered as -2 minus the number, so -5 gives 3 and -2 gives 0. The offset of two
    // leaves room for n = -1, which is written as -1.
    struct Case {
        int click;  // segment clicked, or -2 - n for setCurrentSegment(n)
        int current;
        int emitted;
    };
    const Case cases[] = {
        {2, 2, 1},
        {2, 2, 0},          // the current one again: stays checked, nothing said
        {1, 1, 1},
        {-2 - 3, 1, 0},     // no segment 3
        {-2 - (-1), 1, 0},  // nor -1
        {-2 - 0, 0, 1},
    };
    // The rows build on each other: each starts from the segment that the row before left current.
    // The two refused calls therefore still show segment 1.
    for (const Case& c : cases) {
        byIndex.clear();
        byText.clear();
        if (c.click >= 0) bar.segmentWidget(c.click)->click();
        else bar.setCurrentSegment(-2 - c.click);
        EXPECT_EQ(bar.currentSegment(), c.current) << c.click;
        EXPECT_EQ(byIndex.size(), c.emitted) << c.click;
        EXPECT_EQ(byText.size(), c.emitted) << c.click;
        // A click on a checked button could uncheck it, so the loop verifies that exactly the
        // current segment is checked, including after the second click on segment 2.
        for (int i = 0; i < bar.count(); ++i) EXPECT_EQ(bar.segmentWidget(i)->isChecked(), i == c.current) << c.click;
    }
    // The spies were cleared at the start of the last row, so this is the text for choosing
    // segment 0 by call rather than by click.
    EXPECT_EQ(byText.isEmpty() ? QString() : byText[0][0].toString(), "capture");

    // The flag comes first and the index second. Index 7 does not exist and must leave the real
    // segments as they are.
    bar.setSegmentEnabled(false, 1);
    bar.setSegmentEnabled(false, 7);
    EXPECT_FALSE(bar.segmentWidget(1)->isEnabled());
    EXPECT_TRUE(bar.segmentWidget(2)->isEnabled());
}

// A listener that puts the bar back (the viewer refusing a mode): the
// last word of each signal is the segment that holds.
TEST(QovSegmentControl, AListenerThatPutsTheBarBackHasTheLastWord) {
    // Clicking segment 0 sends index 0; the listener then chooses 1 from inside that signal, which
    // sends index 1 and "playback". When control returns to the outer change, its own text
    // "capture" must not follow, as it would name a segment that is no longer current.
    QovSegmentControl bar;
    for (const char* text : {"capture", "playback", "output"}) bar.addSegment(text);
    bar.setCurrentSegment(1);
    QSignalSpy byIndex(&bar, QOverload<int>::of(&QovSegmentControl::currentSegmentChanged));
    QSignalSpy byText(&bar, QOverload<const QString&>::of(&QovSegmentControl::currentSegmentChanged));
    // Connected after the spies on purpose. Qt calls receivers in the order they were connected,
    // so the spy notes 0 before the nested change makes it note 1; the other way round the list
    // would read 1, 0.
    QObject::connect(&bar, QOverload<int>::of(&QovSegmentControl::currentSegmentChanged), [&](int index) {
        if (index == 0) bar.setCurrentSegment(1);
    });
    bar.segmentWidget(0)->click();
    EXPECT_EQ(bar.currentSegment(), 1);
    for (int i = 0; i < bar.count(); ++i) EXPECT_EQ(bar.segmentWidget(i)->isChecked(), i == 1) << i;
    ASSERT_EQ(byIndex.size(), 2);
    EXPECT_EQ(byIndex[1][0].toInt(), 1);
    // One text signal for two index signals: the outer change sends none once it has been
    // overruled.
    ASSERT_EQ(byText.size(), 1);
    EXPECT_EQ(byText[0][0].toString(), "playback");
}

TEST(QovComboBox, OnlyTheChosenItemIsChecked) {
    QovComboBox box;
    for (const char* text : {"NTSC", "PAL", "1080i", "720p"}) box.addItem(text);
    EXPECT_EQ(box.maxVisibleItems(), 100);
    EXPECT_EQ(box.focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(box.isCloaked());
    // QComboBox makes the first item added to an empty box current, and the mark must follow
    // without a call to setCurrentIndex.
    EXPECT_EQ(checkStates(box), (QList<Qt::CheckState>{Qt::Checked, Qt::Unchecked, Qt::Unchecked, Qt::Unchecked}));
    // The order goes forwards, back to the first and forwards again, so a mark left on any earlier
    // item would show.
    for (int index : {2, 3, 0, 2}) {
        box.setCurrentIndex(index);
        const QList<Qt::CheckState> states = checkStates(box);
        for (int i = 0; i < box.count(); ++i) {
            EXPECT_EQ(states[i], i == index ? Qt::Checked : Qt::Unchecked) << index << " " << i;
            // Items that are not chosen lose the checkable flag too, not just their mark.
            EXPECT_EQ(bool(box.qovModel()->item(i)->isCheckable()), i == index);
        }
    }
    // With no current item, the last mark has to go as well.
    box.setCurrentIndex(-1);
    EXPECT_EQ(checkStates(box), (QList<Qt::CheckState>{Qt::Unchecked, Qt::Unchecked, Qt::Unchecked, Qt::Unchecked}));
    // Set through the property system, as a style sheet sees it, and read back through the C++
    // getter.
    box.setProperty("cloaked", true);
    EXPECT_TRUE(box.isCloaked());
}

TEST(QovComboBox, RowFlagsSeparatorsAndHeadings) {
    QovComboBox box;
    box.addItem("-Formats-");
    box.addItem("NTSC");
    // Inserted at row 2 before "PAL" exists, so the rows end up as heading, NTSC, separator, PAL.
    box.insertSeparator(2);
    box.addItem("PAL");
    // Without the enabled flag the heading is shown but cannot be picked.
    box.qovModel()->setRowFlags(0, Qt::ItemIsSelectable);
    // A row below 0 is ignored; the heading and the other rows must keep their flags.
    box.qovModel()->setRowFlags(-1, 0);

    struct Case {
        int row;
        int flags;
        QVariant data;
    };
    // The default is 33, that is ItemIsSelectable (1) plus ItemIsEnabled (32). A separator keeps
    // these flags and is recognised by its data alone.
    const Case cases[] = {
        {0, Qt::ItemIsSelectable, QVariant()},
        {1, QovComboBoxModel::kDefaultRowFlags, QVariant()},
        {2, QovComboBoxModel::kDefaultRowFlags, QVariant(QovComboBox::kSeparatorData)},
        {3, QovComboBoxModel::kDefaultRowFlags, QVariant()},
        {9, QovComboBoxModel::kDefaultRowFlags, QVariant()},  // past the rows
    };
    // For row 9 the model returns an invalid index, and an invalid QModelIndex answers flags()
    // with none without asking its model. The model is therefore asked directly.
    for (const Case& c : cases) {
        const QModelIndex index = box.qovModel()->index(c.row, 0);
        if (c.row < box.count()) {
            EXPECT_EQ(int(index.flags()), c.flags) << c.row;
            EXPECT_EQ(box.itemData(c.row), c.data) << c.row;
        } else {
            EXPECT_EQ(int(box.qovModel()->flags(index)), c.flags);
        }
    }
    EXPECT_EQ(QovComboBoxModel::kDefaultRowFlags, 33);
    EXPECT_EQ(box.itemText(2), QString());
}

TEST(QovComboBox, WheelActsOnlyUnderThePointer) {
    QovComboBox box;
    box.resize(120, 22);
    for (const char* text : {"a", "b", "c"}) box.addItem(text);
    box.setCurrentIndex(1);
    // The box is 120 wide, so x = 300 lies outside it. The call must still return true although
    // the index stays at 1.
    EXPECT_TRUE(testsupport::wheel(&box, QPoint(300, 5), -120));
    EXPECT_EQ(box.currentIndex(), 1);
    // One notch is 120; the negative sign turns the wheel down and moves on to the next item, from
    // 1 to 2.
    testsupport::wheel(&box, QPoint(10, 5), -120);
    EXPECT_EQ(box.currentIndex(), 2);

    // The same rule for the spin boxes. Here the point lies left of the widget at x = -4, and one
    // notch up inside it raises 5 to 6.
    QovSpinBox spin;
    spin.resize(60, 22);
    spin.setValue(5);
    EXPECT_TRUE(testsupport::wheel(&spin, QPoint(-4, 5), 120));
    EXPECT_EQ(spin.value(), 5);
    testsupport::wheel(&spin, QPoint(4, 5), 120);
    EXPECT_EQ(spin.value(), 6);

    QovDoubleSpinBox doubleSpin;
    doubleSpin.resize(60, 22);
    doubleSpin.setValue(1.5);
    // This point misses in the other direction: y = 40 is below a widget 22 high.
    EXPECT_TRUE(testsupport::wheel(&doubleSpin, QPoint(4, 40), 120));
    EXPECT_EQ(doubleSpin.value(), 1.5);
}

// The list's rows as the delegate draws them, in the slate theme.
TEST(QovComboBox, DelegateDrawsChecksSeparatorsAndHeadings) {
    // The theme applies to the whole application, so the end of the test takes it off again. The
    // box lives in an inner block and is gone by then.
    QovApplication::installTheme(QMR::kThemeSlate);
    {
        QovComboBox box;
        box.addItem("-Heading-");
        box.addItem("Chosen");
        box.insertSeparator(2);
        box.qovModel()->setRowFlags(0, Qt::ItemIsSelectable);
        box.setCurrentIndex(1);
        QAbstractItemDelegate* delegate = box.itemDelegate();

        const QRect row(0, 0, 160, 20);
        // Draws a single row through the delegate onto a black image, without opening the list.
        // Whatever is not black afterwards was painted by the delegate. The state holds only the
        // enabled flag, so no selection or hover colour gets in the way.
        auto paintRow = [&](int r) {
            QImage image(row.size(), QImage::Format_ARGB32);
            image.fill(Qt::black);
            QStyleOptionViewItem option;
            option.rect = row;
            option.palette = box.palette();
            option.state = QStyle::State_Enabled;
            QPainter painter(&image);
            delegate->paint(&painter, option, box.qovModel()->index(r, 0));
            return image;
        };

        const QImage mark(":/qovapp/media/slate/checkmark.png");
        const QImage chosen = paintRow(1);
        int matching = 0, opaque = 0;
        for (int y = 0; y < mark.height(); ++y) {
            for (int x = 0; x < mark.width(); ++x) {
                // Half-transparent edge pixels are blended with the background, so only the fully
                // opaque ones can be compared exactly. The mark is expected with its corner at x =
                // 5, y = 2.
                if (qAlpha(mark.pixel(x, y)) != 255) continue;
                ++opaque;
                matching += chosen.pixel(5 + x, 2 + y) == mark.pixel(x, y);
            }
        }
        // An image that failed to load has no pixels, and the comparison below would then pass as
        // 0 against 0.
        EXPECT_GT(opaque, 0);
        EXPECT_EQ(matching, opaque);

        const QImage separator = paintRow(2);
        // The row is 20 high and QRect::bottom() is 19, so the line is looked for at y = 9. The
        // pixel at y = 2 must stay black: the separator is a line, not a filled row.
        EXPECT_EQ(separator.pixelColor(80, (row.top() + row.bottom()) / 2), QColor(55, 60, 64));
        EXPECT_EQ(separator.pixelColor(80, 2), QColor(Qt::black));

        // The heading is centred: ink on both sides of the middle, none in
        // the check column.
        const QImage heading = paintRow(0);
        const QColor disabled = box.palette().color(QPalette::Disabled, QPalette::Text);
        // The start values lie outside the row on opposite sides, so the first inked pixel sets
        // both. If nothing is drawn, right stays at -1 and the assertion below fails.
        int left = row.width(), right = -1, inDisabledColour = 0;
        for (int y = 0; y < row.height(); ++y) {
            for (int x = 0; x < row.width(); ++x) {
                if (heading.pixelColor(x, y) == QColor(Qt::black)) continue;
                left = std::min(left, x);
                right = std::max(right, x);
                inDisabledColour += heading.pixelColor(x, y) == disabled;
            }
        }
        ASSERT_GE(right, 0);
        // The middle of the ink must lie within 3 pixels of 80; ink from 50 to 109, for example,
        // has its middle at 79.5.
        EXPECT_NEAR((left + right) / 2.0, row.width() / 2.0, 3.0);
        // Smoothed letters contain many blended shades, so it is enough that some pixels have the
        // exact disabled colour.
        EXPECT_GT(inDisabledColour, 0);
    }
    qApp->setStyleSheet(QString());
    QApplication::setStyle(QStyleFactory::create("Fusion"));
}

TEST(QovMenu, ItemsByIndex) {
    // The menu keeps its own numbering beside QWidget's list of actions. A separator takes a
    // number, 2 here, while an action added through plain addAction takes none.
    QovMenu menu("Rates");
    QAction* first = menu.addItem("23.98");
    menu.addItem("25", 25);
    menu.addSeparatorItem();
    // A new QAction is not checkable; the table below expects it to be so once it is added as an
    // item.
    QAction* other = new QAction("29.97", &menu);
    menu.addItemAction(other);
    menu.addItem("25 again", 25);
    menu.addAction("not indexed");

    // Five items, although the menu holds six actions.
    EXPECT_EQ(menu.count(), 5);
    struct Case {
        int index;
        const char* text;
        QVariant data;
        bool checkable;
    };
    const Case cases[] = {
        {0, "23.98", QVariant(), true},
        {1, "25", QVariant(25), true},
        {2, "", QVariant(), false},
        {3, "29.97", QVariant(), true},
        {4, "25 again", QVariant(25), true},
    };
    for (const Case& c : cases) {
        ASSERT_NE(menu.actionAt(c.index), nullptr) << c.index;
        EXPECT_EQ(menu.itemText(c.index), c.text) << c.index;
        EXPECT_EQ(menu.itemData(c.index), c.data) << c.index;
        EXPECT_EQ(menu.actionAt(c.index)->isCheckable(), c.checkable) << c.index;
        EXPECT_TRUE(menu.isItemEnabled(c.index)) << c.index;
    }
    // The value 5 is the first index past the end, and the sixth action must not be reachable
    // through it.
    for (int outside : {-1, 5, 100}) {
        EXPECT_EQ(menu.actionAt(outside), nullptr);
        EXPECT_EQ(menu.itemText(outside), QString());
        EXPECT_FALSE(menu.itemData(outside).isValid());
        EXPECT_FALSE(menu.isItemEnabled(outside));
    }
    EXPECT_EQ(menu.indexOfAction(first), 0);
    EXPECT_EQ(menu.indexOfAction(other), 3);
    // The last action is the one added without an index, so it is found in the menu but has no
    // number.
    EXPECT_EQ(menu.indexOfAction(menu.actions().last()), -1);
    // The search wants the whole text, so "25" does not stop at "25 again", and it respects case,
    // so "25 AGAIN" finds nothing.
    EXPECT_EQ(menu.findText("25"), 1);
    EXPECT_EQ(menu.findText("25 AGAIN"), -1);
    EXPECT_EQ(menu.indexesOfData(25), (QList<int>{1, 4}));

    // Items 1 and 4 share the data 25. With the last argument false only the first match is
    // checked; with true, every match is.
    menu.setItemsCheckedByData(25, true, false);
    EXPECT_TRUE(menu.actionAt(1)->isChecked());
    EXPECT_FALSE(menu.actionAt(4)->isChecked());
    menu.setItemsCheckedByData(25, true, true);
    EXPECT_TRUE(menu.actionAt(4)->isChecked());
    menu.setAllItemsChecked(false);
    EXPECT_FALSE(menu.actionAt(1)->isChecked());
    EXPECT_FALSE(menu.actionAt(4)->isChecked());
}

TEST(QovMenu, CurrentIndexAndClearing) {
    QovMenu menu;
    for (const char* text : {"a", "b", "c"}) menu.addItem(text);
    QSignalSpy changed(&menu, &QovMenu::currentIndexChanged);
    // Unlike the combo box, the menu does not choose its first item by itself.
    EXPECT_EQ(menu.currentIndex(), -1);
    EXPECT_EQ(menu.currentText(), QString());

    struct Case {
        int index;
        const char* text;
        int emitted;
    };
    // An index without an item is not refused: 7 becomes current, is announced once, has an empty
    // text and leaves all items unchecked. The segment bar, by contrast, ignores such an index.
    const Case cases[] = {
        {1, "b", 1},
        {1, "b", 0},   // the current one again
        {2, "c", 1},
        {7, "", 1},    // no item there: reported all the same, nothing checked
        {0, "a", 1},
    };
    // The rows run on one menu, so the second row finds item 1 already current and must stay
    // silent.
    for (const Case& c : cases) {
        changed.clear();
        menu.setCurrentIndex(c.index);
        EXPECT_EQ(menu.currentIndex(), c.index);
        EXPECT_EQ(menu.currentText(), c.text) << c.index;
        EXPECT_EQ(changed.size(), c.emitted) << c.index;
        for (int i = 0; i < menu.count(); ++i) EXPECT_EQ(menu.actionAt(i)->isChecked(), i == c.index) << c.index;
    }

    // Clearing removes the actions and also resets the current index, which would otherwise still
    // point at item 0.
    menu.clearItems();
    EXPECT_EQ(menu.count(), 0);
    EXPECT_EQ(menu.currentIndex(), -1);
    EXPECT_EQ(menu.currentText(), QString());
    EXPECT_TRUE(menu.actions().isEmpty());
    // Numbering starts again from 0 after clearing.
    menu.addItem("again");
    EXPECT_EQ(menu.findText("again"), 0);
}

TEST(QovWidgets, FocusCloakAndSearchHint) {
    QovPushButton button("Go");
    QovCheckBox check("On");
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(check.focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(button.property("cloaked").toBool());
    button.setProperty("cloaked", true);
    EXPECT_TRUE(button.isCloaked());

    // Margins are measured against a plain QLineEdit, so only the difference counts: 20 more
    // pixels on the left, nothing on the right.
    QovSearchEdit search;
    QLineEdit plain;
    EXPECT_EQ(search.placeholderText(), "Search");
    EXPECT_EQ(search.textMargins().left(), plain.textMargins().left() + 20);
    EXPECT_EQ(search.textMargins().right(), plain.textMargins().right());
}

// The sheets draw a cloaked widget differently: a change of the property
// on a widget already drawn shows at once, as a sheet's selector on it
// takes effect only when the widget is polished again.
TEST(QovWidgets, CloakingADrawnWidgetRedrawsItInItsSheet) {
    // Both rules match a cloaked widget, and the one with the property selector wins because it is
    // more specific. Blue therefore means plain and red means cloaked.
    QWidget parent;
    parent.setStyleSheet(QStringLiteral("* { background-color: rgb(0, 0, 200); border: none; }"
                                        "*[cloaked=\"true\"] { background-color: rgb(200, 0, 0); }"));
    auto* button = new QovPushButton(&parent);
    auto* combo = new QovComboBox(&parent);
    auto* timecode = new QmrTimeCodeEdit(&parent);
    // Puts the timecode field in the plain state, from which the loop expects each widget to
    // start.
    timecode->setCloaked(false);
    const std::pair<QWidget*, const char*> widgets[] = {
        {button, "QovPushButton"}, {combo, "QovComboBox"}, {timecode, "QmrTimeCodeEdit"}};
    // The styles shade the sheet's colour (a combo box's gradient): which of
    // the two it is shows in the hue.
    auto shown = [](QWidget* widget) {
        // grab() renders the widget without showing it on screen. In a widget of 60 by 20, the
        // point (30, 10) is the middle.
        const QColor colour = widget->grab().toImage().pixelColor(30, 10);
        return colour.red() > colour.blue() ? "cloaked" : "plain";
    };
    for (const auto& [widget, name] : widgets) {
        widget->resize(60, 20);
        // This first drawing matters for more than its colour: it has the widget polished with the
        // plain rule, so the change that follows must cause a new polish to be seen.
        EXPECT_STREQ(shown(widget), "plain") << name;
        widget->setProperty("cloaked", true);
        EXPECT_TRUE(widget->property("cloaked").toBool()) << name;
        EXPECT_STREQ(shown(widget), "cloaked") << name;
    }
}

TEST(QovImageWell, MouseSignalsInOrder) {
    QovImageWell well;
    EXPECT_EQ(well.contentsMargins(), QMargins(2, 2, 2, 2));
    // All four signals write to one list, so their order relative to each other is tested, not
    // just their number.
    QStringList heard;
    QObject::connect(&well, &QovImageWell::pressed, [&] { heard << "pressed"; });
    QObject::connect(&well, &QovImageWell::released, [&] { heard << "released"; });
    QObject::connect(&well, &QovImageWell::clicked, [&] { heard << "clicked"; });
    QObject::connect(&well, &QovImageWell::doubleClicked, [&] { heard << "doubleClicked"; });
    // A press and release inside the well give three entries, with clicked after released.
    testsupport::mousePress(&well, QPoint(3, 3));
    testsupport::mouseRelease(&well, QPoint(3, 3));
    // A double-click event takes the place of the second press, so the well reports pressed again
    // before doubleClicked. No release is sent after it, which is why the list ends there.
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(3, 3), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&well, &twice);
    EXPECT_EQ(heard, (QStringList{"pressed", "released", "clicked", "pressed", "doubleClicked"}));
}
