// The gallery: for each theme one window with every styled widget, in its
// states, shown on a private X server. Each widget is saved as a PNG under
// test-output/gui/<theme>/, and ImageMagick captures the whole screen as
// the X server shows it; the checks read that capture back with
// ImageMagick, not with our own code.
#include "app/style/qovapplication.h"
#include "app/style/qovthemes.h"
#include "app/widgets/qmraudiometer.h"
#include "app/widgets/qmrframeslider.h"
#include "app/widgets/qmrtimecodeedit.h"
#include "app/widgets/qovcombobox.h"
#include "app/widgets/qovmenu.h"
#include "app/widgets/qovsegmentcontrol.h"
#include "app/widgets/qovwidgets.h"

#include "tests/app/support/screentheme.h"
#include "tests/app/support/warningcatcher.h"
#include "tests/support/screenpaint.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QProcess>
#include <QRegularExpression>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

extern bool g_galleryDisplay;

namespace {

using apptest::ScreenTheme;

const QString kOutput = QStringLiteral(MERROW_TEST_OUTPUT_DIR "/gui");

// A screen region read back from ImageMagick's text form, "x,y: (r,g,b...)".
class ScreenRegion {
public:
    ScreenRegion(const QString& capture, const QRect& rect) : m_rect(rect) {
        QProcess convert;
        convert.start("convert", {capture, "-crop",
                                  QStringLiteral("%1x%2+%3+%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y()),
                                  "+repage", "-depth", "8", "txt:-"});
        convert.waitForFinished(60000);
        static const QRegularExpression line(QStringLiteral("^(\\d+),(\\d+): \\((\\d+),(\\d+),(\\d+)"),
                                             QRegularExpression::MultilineOption);
        const QString text = QString::fromLatin1(convert.readAllStandardOutput());
        for (auto it = line.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            m_pixels[{m.captured(1).toInt(), m.captured(2).toInt()}] =
                QColor(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toInt());
        }
    }
    bool ok() const { return int(m_pixels.size()) == m_rect.width() * m_rect.height(); }
    // By screen position.
    QColor at(int x, int y) const {
        const auto it = m_pixels.find({x - m_rect.x(), y - m_rect.y()});
        return it == m_pixels.end() ? QColor() : it->second;
    }

private:
    QRect m_rect;
    std::map<std::pair<int, int>, QColor> m_pixels;
};

QRect onScreen(const QWidget* widget) {
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// Every widget of the family, in the states worth seeing.
class Gallery : public QMainWindow {
public:
    Gallery() {
        setWindowTitle("gallery");
        auto* central = new QWidget;
        setCentralWidget(central);
        auto* grid = new QGridLayout(central);
        int row = 0;
        auto add = [&](const char* name, QWidget* widget, int column = 0, int span = 1) {
            widget->setObjectName(widget->objectName().isEmpty() ? QString::fromLatin1(name) : widget->objectName());
            widgets[name] = widget;
            grid->addWidget(widget, row, column, 1, span);
        };

        mdi = new QMdiArea;
        mdi->setFixedSize(160, 60);
        add("mdiarea", mdi);
        segments = new QovSegmentControl(nullptr, 70);
        for (const char* text : {"capture", "playback", "output"}) segments->addSegment(text);
        segments->setCurrentSegment(1);
        segments->setSegmentEnabled(false, 2);
        add("segmentcontrol", segments, 1, 2);
        ++row;

        add("pushbutton", new QovPushButton("Button"));
        auto* disabledButton = new QovPushButton("Disabled");
        disabledButton->setEnabled(false);
        add("pushbutton-disabled", disabledButton, 1);
        auto* checkedButton = new QovPushButton("Checked");
        checkedButton->setCheckable(true);
        checkedButton->setChecked(true);
        add("pushbutton-checked", checkedButton, 2);
        ++row;

        auto* transport = new QWidget;
        transport->setObjectName("transport");
        auto* transportRow = new QHBoxLayout(transport);
        // The transport's fourteen, then the capture page's.
        for (const char* name : {"loopButton", "setInpointButton", "setOutpointButton", "inpointButton",
                                 "backwardButton", "stepBackwardButton", "playPauseButton", "stepForwardButton",
                                 "forwardButton", "outpointButton", "logclipButton", "tapeRecordButton",
                                 "recordButton", "cameraButton", "plusButton", "configureButton", "aboutButton",
                                 "trashButton"}) {
            auto* button = new QovPushButton;
            button->setObjectName(name);
            transportRow->addWidget(button);
            imageButtons.push_back(button);
        }
        add("transport", transport, 0, 3);
        ++row;

        auto* check = new QovCheckBox("Checked");
        check->setChecked(true);
        add("checkbox-checked", check);
        add("checkbox", new QovCheckBox("Unchecked"), 1);
        auto* disabledCheck = new QovCheckBox("Disabled");
        disabledCheck->setEnabled(false);
        add("checkbox-disabled", disabledCheck, 2);
        ++row;

        combo = new QovComboBox;
        combo->addItem("-Formats-");
        combo->qovModel()->setRowFlags(0, Qt::ItemIsSelectable);
        for (const char* text : {"1080i 59.94", "1080p 25", "720p 50"}) combo->addItem(text);
        combo->insertSeparator(4);
        combo->addItem("NTSC");
        combo->setCurrentIndex(2);
        add("combobox", combo);
        auto* disabledCombo = new QovComboBox;
        disabledCombo->addItem("Disabled");
        disabledCombo->setEnabled(false);
        add("combobox-disabled", disabledCombo, 1);
        auto* cloaked = new QovComboBox;
        cloaked->addItem("Cloaked");
        cloaked->setCloaked(true);
        add("combobox-cloaked", cloaked, 2);
        ++row;

        add("searchedit", new QovSearchEdit);
        auto* spin = new QovSpinBox;
        spin->setValue(12);
        add("spinbox", spin, 1);
        auto* doubleSpin = new QovDoubleSpinBox;
        doubleSpin->setValue(2.5);
        add("doublespinbox", doubleSpin, 2);
        ++row;

        auto* well = new QovImageWell;
        well->setPixmap(QPixmap(":/qovapp/media/slate/video.png"));
        add("imagewell", well);
        auto* timecode = new QmrTimeCodeEdit;
        timecode->setDropFrame(true);
        timecode->setFrame(107892);
        timecode->refreshText();
        add("timecode-dropframe", timecode, 1);
        auto* frames = new QmrTimeCodeEdit;
        frames->setDisplayMode(QmrTimeCodeEdit::kDisplayFrames);
        frames->setFrame(1234);
        frames->refreshText();
        add("timecode-frames", frames, 2);
        ++row;

        auto* slider = new QmrFrameSlider;
        slider->setFixedSize(420, 30);
        slider->setRangeAndMarks(0, 1000, 250, 700);
        slider->setValue(400);
        add("frameslider", slider, 0, 2);
        auto* shuttle = new QmrShuttleControl;
        shuttle->setValue(40);
        add("shuttle", shuttle, 2);
        ++row;

        auto* meters = new QWidget;
        auto* meterRow = new QHBoxLayout(meters);
        meterRow->setSpacing(2);
        auto* scale = new QLabel;
        scale->setPixmap(QPixmap(":/resources/media/audiometers-marks.png"));
        scale->setFixedSize(15, 174);
        meterRow->addWidget(scale);
        const float levels[] = {-6, 0, -3, -12, -20, -30, -45, -70};
        for (int i = 0; i < 9; ++i) {
            auto* meter = new QmrAudioMeter(i + 1);
            meter->setFixedSize(15, 174);
            meter->setOn(i != 3);
            if (i < 8) meter->setLevel(levels[i]);
            else meter->setAvailable(false);
            meterRow->addWidget(meter);
            if (i == 0) meterAtMinus6 = meter;
        }
        meterRow->addStretch();
        add("audiometers", meters, 0, 3);
        ++row;
    }

    std::map<std::string, QWidget*> widgets;
    std::vector<QovPushButton*> imageButtons;
    QMdiArea* mdi = nullptr;
    QovComboBox* combo = nullptr;
    QovSegmentControl* segments = nullptr;
    QmrAudioMeter* meterAtMinus6 = nullptr;
};

class GalleryTest : public testing::TestWithParam<ScreenTheme> {
protected:
    void TearDown() override {
        qApp->setStyleSheet(QString());
        QApplication::setStyle(QStyleFactory::create("Fusion"));
    }
};

}  // namespace

TEST_P(GalleryTest, EveryWidgetInTheTheme) {
    if (!g_galleryDisplay) GTEST_SKIP() << "Xvfb could not be started";
    const ScreenTheme c = GetParam();
    // Sheet properties the toolkit does not know are only reported as
    // warnings, while drawing.
    const WarningCatcher warnings;
    QovApplication::installTheme(c.theme);
    const QString folder = kOutput + "/" + c.name;
    ASSERT_TRUE(QDir().mkpath(folder));

    Gallery gallery;
    gallery.move(0, 0);
    gallery.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));

    QovMenu menu("Rates");
    for (const char* text : {"23.98", "25", "29.97"}) menu.addItem(text);
    menu.addSeparatorItem();
    menu.addItem("Match Deck");
    menu.setCurrentIndex(1);
    menu.actionAt(2)->setEnabled(false);

    // The combo list opens over its field; the menu beside the window.
    gallery.combo->showPopup();
    menu.popup(QPoint(gallery.frameGeometry().right() + 40, 40));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    testsupport::SyncWithXServer();

    for (const auto& [name, widget] : gallery.widgets) {
        EXPECT_TRUE(widget->grab().save(folder + "/" + QString::fromStdString(name) + ".png")) << name;
    }
    EXPECT_TRUE(gallery.grab().save(folder + "/window.png"));
    EXPECT_TRUE(menu.grab().save(folder + "/menu-checked.png"));

    const QString capture = folder + "/screen.png";
    QFile::remove(capture);
    QProcess import;
    import.start("import", {"-window", "root", capture});
    ASSERT_TRUE(import.waitForFinished(60000));
    ASSERT_EQ(import.exitCode(), 0) << import.readAllStandardError().constData();
    ASSERT_TRUE(QFile::exists(capture));

    // The MDI area's middle, as the X server shows it.
    const QRect mdi = onScreen(gallery.mdi->viewport());
    const ScreenRegion mdiPixels(capture, mdi);
    ASSERT_TRUE(mdiPixels.ok());
    const QColor mdiColour = mdiPixels.at(mdi.center().x(), mdi.center().y());
    if (c.theme == QMR::kThemeDark) {
        EXPECT_EQ(mdiColour, QColor(50, 57, 60));
    } else if (c.theme == QMR::kThemeGrey) {
        EXPECT_NE(mdiColour, QColor(50, 57, 60));
    }

    // Every image button shows a glyph that stands out from its ground (the
    // button's most common lightness) and differs from every other's, as
    // the X server shows them.
    {
        std::vector<std::vector<bool>> inks;
        for (const QovPushButton* button : gallery.imageButtons) {
            const QRect r = onScreen(button);
            const ScreenRegion pixels(capture, r);
            ASSERT_TRUE(pixels.ok()) << qPrintable(button->objectName());
            std::map<int, int> lightnesses;
            for (int y = r.top(); y <= r.bottom(); ++y) {
                for (int x = r.left(); x <= r.right(); ++x) ++lightnesses[pixels.at(x, y).lightness()];
            }
            const int ground = std::max_element(lightnesses.begin(), lightnesses.end(), [](auto& a, auto& b) {
                                   return a.second < b.second;
                               })->first;
            std::vector<bool> ink;
            for (int y = r.top(); y <= r.bottom(); ++y) {
                for (int x = r.left(); x <= r.right(); ++x) ink.push_back(std::abs(pixels.at(x, y).lightness() - ground) > 60);
            }
            EXPECT_GE(std::count(ink.begin(), ink.end(), true), 20) << qPrintable(button->objectName()) << " is blank";
            inks.push_back(ink);
        }
        for (size_t i = 0; i < inks.size(); ++i) {
            for (size_t j = i + 1; j < inks.size(); ++j) {
                if (inks[i].size() != inks[j].size()) continue;
                int differing = 0;
                for (size_t k = 0; k < inks[i].size(); ++k) differing += inks[i][k] != inks[j][k];
                EXPECT_GE(differing, 10) << qPrintable(gallery.imageButtons[i]->objectName()) << " looks like "
                                         << qPrintable(gallery.imageButtons[j]->objectName());
            }
        }
    }

    // The meter at -6 dB: rows of its bar column that show the lit image.
    const QImage lit(":/resources/media/audiometers-enabled-on.png");
    const QRect meter = onScreen(gallery.meterAtMinus6);
    const int barX = meter.x() + (meter.width() - QmrAudioMeter::kBarWidth + 1) / 2 + 3;
    const ScreenRegion column(capture, QRect(barX, meter.y() + 3, 1, lit.height()));
    ASSERT_TRUE(column.ok());
    int litRows = 0;
    for (int y = 0; y < lit.height(); ++y) litRows += column.at(barX, meter.y() + 3 + y) == QColor(lit.pixel(3, y));
    EXPECT_EQ(litRows, 135);

    // The meter's channel number, and the image well's picture, stand out
    // from the ground they are drawn on (the region's top left pixel).
    auto contrast = [&](const QRect& region) {
        const ScreenRegion pixels(capture, region);
        EXPECT_TRUE(pixels.ok());
        const int ground = pixels.at(region.left(), region.top()).lightness();
        int most = 0;
        for (int y = region.top(); y <= region.bottom(); ++y) {
            for (int x = region.left(); x <= region.right(); ++x) {
                most = std::max(most, std::abs(pixels.at(x, y).lightness() - ground));
            }
        }
        return most;
    };
    EXPECT_GT(contrast(QRect(meter.x(), meter.y() + 3 + lit.height() + 5, meter.width(), 10)), 100)
        << "channel number against its ground";
    // (The well's lower half: the combo box's open list may cover its top.)
    const QRect well = onScreen(gallery.widgets.at("imagewell"));
    EXPECT_GT(contrast(QRect(well.left() + 3, well.center().y(), 32, well.height() / 2 - 3)), 100)
        << "image well's picture against its ground";
    // The search field's icon, left of its text, against the field's empty
    // right end (slate's border image once covered it). The field as it
    // draws itself: the combo box's open list covers it on the screen.
    const QImage field = gallery.widgets.at("searchedit")->grab().toImage();
    const int fieldGround = field.pixelColor(field.width() - 5, field.height() / 2).lightness();
    int iconContrast = 0;
    for (int y = 3; y < field.height() - 3; ++y) {
        for (int x = 2; x < 20; ++x) iconContrast = std::max(iconContrast, std::abs(field.pixelColor(x, y).lightness() - fieldGround));
    }
    EXPECT_GT(iconContrast, 60) << "search icon against its field";

    // Every segment's text fits the room its style leaves inside the sheet's
    // borders and padding.
    for (int i = 0; i < gallery.segments->count(); ++i) {
        const QPushButton* segment = gallery.segments->segmentWidget(i);
        QStyleOptionButton option;
        option.initFrom(segment);
        option.text = segment->text();
        const QRect room = segment->style()->subElementRect(QStyle::SE_PushButtonContents, &option, segment);
        EXPECT_LE(segment->fontMetrics().horizontalAdvance(segment->text()), room.width()) << qPrintable(option.text);
    }

    // The timeline draws its own handle, and the sheet no second one: over
    // an empty range the slider paints only the toolkit's groove (and
    // handle), and a column where that handle would stand, at the start,
    // is the groove's column in the middle.
    {
        QmrFrameSlider empty;
        empty.setFixedSize(420, 30);
        empty.setRange(0, 0);
        const QImage image = empty.grab().toImage();
        int differing = 0;
        for (int y = 0; y < image.height(); ++y) differing += image.pixel(16, y) != image.pixel(210, y);
        EXPECT_EQ(differing, 0) << "rows of the toolkit's handle at the groove's start";
    }

    // The checked menu item "25": its check mark stands apart from the
    // text, by at least twice the space between the text's two letters
    // (each a run of inked columns).
    {
        const QRect item = menu.actionGeometry(menu.actionAt(1)).translated(menu.mapToGlobal(QPoint(0, 0)));
        const ScreenRegion pixels(capture, item);
        ASSERT_TRUE(pixels.ok());
        const int ground = pixels.at(item.left() + 1, item.top()).lightness();
        std::vector<std::pair<int, int>> runs;  // first and last column
        for (int x = item.left(); x <= item.right(); ++x) {
            bool inked = false;
            for (int y = item.top(); y <= item.bottom(); ++y) inked |= std::abs(pixels.at(x, y).lightness() - ground) > 40;
            if (!inked) continue;
            if (!runs.empty() && runs.back().second == x - 1) {
                runs.back().second = x;
            } else {
                runs.emplace_back(x, x);
            }
        }
        ASSERT_EQ(runs.size(), 3u);
        const int letterGap = runs[2].first - runs[1].second;
        EXPECT_GE(runs[1].first - runs[0].second, 2 * letterGap)
            << "check mark ends at " << runs[0].second << ", text begins at " << runs[1].first;
    }

    // The slate check mark, at (left + 5, top + 2) of the checked item.
    if (c.theme == QMR::kThemeSlate) {
        const QImage mark(":/qovapp/media/slate/checkmark.png");
        const QRect item = menu.actionGeometry(menu.actionAt(1)).translated(menu.mapToGlobal(QPoint(0, 0)));
        const ScreenRegion pixels(capture, item);
        ASSERT_TRUE(pixels.ok());
        auto matches = [&](int dx, int dy) {
            int same = 0, opaque = 0;
            for (int y = 0; y < mark.height(); ++y) {
                for (int x = 0; x < mark.width(); ++x) {
                    if (qAlpha(mark.pixel(x, y)) != 255) continue;
                    ++opaque;
                    same += pixels.at(item.left() + dx + x, item.top() + dy + y) == QColor(mark.pixel(x, y));
                }
            }
            return same == opaque && opaque > 0;
        };
        EXPECT_TRUE(matches(5, 2)) << "menu item at " << item.x() << "," << item.y();
    }

    menu.close();
    gallery.combo->hidePopup();
    EXPECT_TRUE(warnings.matching("").isEmpty()) << qPrintable(warnings.matching("").join('\n'));
}

INSTANTIATE_TEST_SUITE_P(Themes, GalleryTest, apptest::screenThemes(), apptest::screenThemeName);
