// The themes: colour substitution into the sheets, the final sheets and the
// resources they and the widgets name, and what installing a theme leaves on
// the application.
#include "app/style/qovapplication.h"
#include "app/style/qovstyle.h"
#include "app/style/qovthemes.h"
#include "app/widgets/qovmenu.h"

#include "tests/app/support/warningcatcher.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

QString rawSheet(const char* path) {
    QFile file(QString::fromLatin1(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << path;
    return QString::fromLatin1(file.readAll());
}

// Leaves the application as the test main made it.
class RestoredApplication : public testing::Test {
protected:
    void TearDown() override {
        qApp->setStyleSheet(QString());
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
};

// The lightness most pixels of the image have: the ground things are drawn on.
int groundLightness(const QImage& image) {
    std::map<int, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixelColor(x, y).lightness()];
    }
    return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

const int kThemes[] = {QMR::kThemeGrey, QMR::kThemeDark, QMR::kThemeSlate};

// The ground each theme's windows show: grey's sheet colour, dark's window
// colour, slate's background image.
QColor windowGround(int theme) {
    switch (theme) {
    case QMR::kThemeGrey: return QColor(0xd4, 0xd4, 0xd4);
    case QMR::kThemeDark: return QColor(50, 57, 60);
    default: return QColor(44, 44, 44);
    }
}

// How far the image's most opaque pixels are from the ground, in grey
// levels: the least of them, so that a faint part counts against it.
int weakestInkContrast(const QImage& image, const QColor& ground) {
    int most = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) most = std::max(most, qAlpha(image.pixel(x, y)));
    }
    int weakest = 255;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == most) weakest = std::min(weakest, std::abs(qGray(pixel) - qGray(ground.rgb())));
        }
    }
    return weakest;
}

// The pixels where two pictures of one size differ, counted from the top
// left of the region they cover: the shape of what one draws over the other.
std::set<std::pair<int, int>> shapeOfDifference(const QImage& a, const QImage& b) {
    const QImage first = a.convertToFormat(QImage::Format_ARGB32);
    const QImage second = b.convertToFormat(QImage::Format_ARGB32);
    std::set<std::pair<int, int>> shape;
    if (first.size() != second.size()) return shape;
    QRect covered;
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            if (first.pixel(x, y) != second.pixel(x, y)) covered |= QRect(x, y, 1, 1);
        }
    }
    for (int y = covered.top(); y <= covered.bottom(); ++y) {
        for (int x = covered.left(); x <= covered.right(); ++x) {
            if (first.pixel(x, y) != second.pixel(x, y)) shape.insert({x - covered.left(), y - covered.top()});
        }
    }
    return shape;
}


}  // namespace

TEST(ThemeColors, PlaceholdersBecomeColours) {
    struct Case {
        int theme;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        // The longer key wins over the key it begins with.
        {QMR::kThemeDark, "qovdark_defaultTextColorBright", "rgb(207,231,255)"},
        {QMR::kThemeDark, "qovdark_defaultTextColor", "rgb(135,150,166)"},
        {QMR::kThemeDark, "qovdark_charcoalGreyColorAlpha100", "rgba(27,32,36,100)"},
        {QMR::kThemeDark, "qovdark_charcoalGreyColorAlpha0", "rgba(27,32,36,0)"},
        {QMR::kThemeDark, "qovdark_charcoalGreyColor", "rgb(27,32,36)"},
        {QMR::kThemeDark, "qovdark_comboBoxCloakedGradientStop1_0", "rgba(38,43,47,0)"},
        {QMR::kThemeDark, "qovdark_tabBarTabSelectedBorderBottom", "rgb(187,187,187)"},
        {QMR::kThemeDark, "qovdark_progressBarGradient0_8", "rgb(57,66,96)"},
        {QMR::kThemeDark, "a: qovdark_mediumGreyColor; b: qovdark_mediumGreyColor;",
         "a: rgb(55,60,64); b: rgb(55,60,64);"},
        {QMR::kThemeSlate, "qovslate_defaultTextColorRealBright", "rgb(206,206,206)"},
        {QMR::kThemeSlate, "qovslate_defaultTextColorBright", "rgb(153,153,153)"},
        {QMR::kThemeSlate, "qovslate_defaultTextColor", "rgb(136,136,136)"},
        // Slate lacks dark's first three rows.
        {QMR::kThemeSlate, "qovdark_defaultTextColor", "qovdark_defaultTextColor"},
        // Grey's sheet holds its own colours.
        {QMR::kThemeGrey, "qovdark_mediumGreyColor qovslate_comboBoxColor", "qovdark_mediumGreyColor qovslate_comboBoxColor"},
        {QMR::kThemeDark, "qovslate_comboBoxColor", "qovslate_comboBoxColor"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QMR::substituteThemeColors(QString::fromLatin1(c.text), c.theme), QString::fromLatin1(c.expected))
            << c.theme << " " << c.text;
    }
}

TEST(ThemeColors, DarkenedRowsAreComputedFromTheirBase) {
    // 94,107,111 darker 170: each part divided by 1.7 in HSV value.
    const QString disabled = QMR::substituteThemeColors("qovdark_buttonTopBorderDisabled", QMR::kThemeDark);
    EXPECT_EQ(disabled, QMR::styleSheetColor(QColor(94, 107, 111).darker(170)));
    EXPECT_NE(disabled, "rgb(94,107,111)Disabled");
}

TEST(ThemeColors, EveryTableHasItsSizeAndLongerKeysFirst) {
    struct Case {
        int theme;
        int rows;
    };
    for (const Case c : {Case{QMR::kThemeDark, 94}, Case{QMR::kThemeSlate, 108}}) {
        const QMR::ThemeColorTable table = QMR::themeColorTable(c.theme);
        ASSERT_EQ(table.count, c.rows);
        for (int i = 0; i < table.count; ++i) {
            for (int j = i + 1; j < table.count; ++j) {
                EXPECT_FALSE(QString::fromLatin1(table.rows[j].key).startsWith(QLatin1String(table.rows[i].key)))
                    << table.rows[i].key << " comes before " << table.rows[j].key << ", which it begins";
            }
        }
    }
    EXPECT_EQ(QMR::themeColorTable(QMR::kThemeGrey).count, 0);
    EXPECT_EQ(QMR::themeColorTable(4).count, 0);
}

TEST(ThemeColors, SlateTakesDarksRowsFromTheFourthOn) {
    const QMR::ThemeColorTable dark = QMR::themeColorTable(QMR::kThemeDark);
    const QMR::ThemeColorTable slate = QMR::themeColorTable(QMR::kThemeSlate);
    for (int i = 3; i < dark.count; ++i) {
        const QString key = QString::fromLatin1(dark.rows[i].key);
        EXPECT_EQ(QString::fromLatin1(slate.rows[i + 14].key), key);
        EXPECT_EQ(QMR::substituteThemeColors(key, QMR::kThemeSlate), QMR::substituteThemeColors(key, QMR::kThemeDark))
            << qPrintable(key);
    }
}

// The colours widgets paint themselves: the dark themes' (and a widget's
// under no sheet) as they always were; grey's dark on its light ground, so
// a meter's channel number and the shuttle's ticks can be read there.
TEST(WidgetColors, EveryRoleInEveryTheme) {
    using QMR::widgetColor;
    struct Case {
        QMR::WidgetColor role;
        QColor dark;
    };
    const Case cases[] = {
        {QMR::kComboSeparator, QColor(55, 60, 64)},           {QMR::kMeterHighlightBackground, QColor(54, 54, 54)},
        {QMR::kMeterHoverBackground, QColor(44, 44, 44)},     {QMR::kMeterLabelHover, QColor(221, 186, 7)},
        {QMR::kMeterLabelOn, QColor(206, 206, 206)},          {QMR::kMeterLabelOff, QColor(98, 98, 98)},
        {QMR::kShuttleTick, QColor(187, 187, 187)},           {QMR::kShuttleTickDisabled, QColor(27, 32, 36, 100)},
        {QMR::kLinkText, QColor(221, 186, 7)},
    };
    for (const Case& c : cases) {
        for (int theme : {int(QMR::kThemeNone), int(QMR::kThemeDark), int(QMR::kThemeSlate), 4}) {
            EXPECT_EQ(widgetColor(c.role, theme), c.dark) << c.role << " in " << theme;
        }
        EXPECT_TRUE(widgetColor(c.role, QMR::kThemeGrey).isValid()) << c.role;
    }
    // Grey's window ground and the meter's hover ground under its labels.
    const int ground = QColor(0xd4, 0xd4, 0xd4).lightness();
    EXPECT_GT(ground - widgetColor(QMR::kMeterLabelOn, QMR::kThemeGrey).lightness(), 120);
    EXPECT_GT(ground - widgetColor(QMR::kMeterLabelOff, QMR::kThemeGrey).lightness(), 60);
    EXPECT_GT(ground - widgetColor(QMR::kShuttleTick, QMR::kThemeGrey).lightness(), 80);
    // The preferences' link, which slate's yellow left unreadable there.
    EXPECT_GT(ground - widgetColor(QMR::kLinkText, QMR::kThemeGrey).lightness(), 100);
    EXPECT_GT(widgetColor(QMR::kMeterHoverBackground, QMR::kThemeGrey).lightness() -
                  widgetColor(QMR::kMeterLabelHover, QMR::kThemeGrey).lightness(),
              80);
    EXPECT_EQ(QMR::themeColor(QMR::kThemeSlate, "qovdark_defaultWindowBackground"), QColor(50, 57, 60));
    EXPECT_FALSE(QMR::themeColor(QMR::kThemeGrey, "qovdark_defaultWindowBackground").isValid());
}

TEST(ThemeSheets, FinalSheetsByTheme) {
    EXPECT_EQ(QovStyle(QMR::kThemeGrey).styleSheet(), rawSheet(":/qovapp/styles/grey.css"));
    EXPECT_TRUE(QovStyle(0).styleSheet().isEmpty());
    EXPECT_TRUE(QovStyle(4).styleSheet().isEmpty());
    struct Case {
        int theme;
        const char* name;
    };
    for (const Case c : {Case{QMR::kThemeGrey, "grey"}, Case{QMR::kThemeDark, "dark"}, Case{QMR::kThemeSlate, "slate"}}) {
        const QString sheet = QovStyle(c.theme).styleSheet();
        EXPECT_TRUE(sheet.contains(QStringLiteral("NAME=%1\n**DON'T CHANGE TEXT ABOVE THIS POINT**").arg(c.name))) << c.name;
        EXPECT_FALSE(sheet.contains("qovdark_")) << c.name;
        EXPECT_FALSE(sheet.contains("qovslate_")) << c.name;
        EXPECT_TRUE(sheet.contains("DejaVu Sans")) << c.name;
    }
    // Every placeholder the templates use is one of their tables' keys.
    EXPECT_TRUE(rawSheet(":/qovapp/styles/dark.css").contains("qovdark_defaultTextColorBright"));
    EXPECT_TRUE(rawSheet(":/qovapp/styles/slate.css").contains("qovslate_defaultTextColorRealBright"));
}

TEST(ThemeSheets, EveryNamedResourceOpens) {
    QStringList paths = {
        ":/qovapp/styles/grey.css", ":/qovapp/styles/dark.css", ":/qovapp/styles/slate.css",
        ":/qovapp/media/slate/checkmark.png", ":/qovapp/media/slate/background.png", ":/qovapp/media/slate/frame.png",
        ":/qovapp/media/slate/timeline-inpoint.png", ":/qovapp/media/slate/timeline-outpoint.png",
        ":/qovapp/media/slate/timeline-handle.png", ":/qovapp/media/slate/timeline-active-area.png",
        ":/qovapp/media/slate/record2-hover.png", ":/qovapp/media/slate/remote.png",
        ":/qovapp/media/slate/remote-pressed.png", ":/qovapp/media/slate/remote-disabled.png",
        ":/resources/media/audiometers-enabled-on.png", ":/resources/media/audiometers-enabled-off.png",
        ":/resources/media/audiometers-disabled-on.png", ":/resources/media/audiometers-disabled-off.png",
        ":/resources/media/audiometers-offline.png", ":/resources/media/audiometers-marks.png",
        ":/resources/media/splash.png", ":/resources/media/icon-48.png",
    };
    for (const char* kind : {"audio", "audio-video", "edl", "still-image", "unknown", "video"}) {
        for (const char* variant : {"", "-offline", "-pressed"}) {
            paths << QStringLiteral(":/qovapp/media/slate/%1%2.png").arg(kind, variant);
        }
    }
    for (const char* family : {"backward", "camera", "capture", "forward", "gear", "info", "inpoint", "loop", "mark-in",
                               "mark-out", "minusbutton", "outpoint", "output", "pause", "pencil", "play", "playback",
                               "plus", "plusbutton", "record", "record2", "remote", "segment-start", "segment-inner",
                               "segment-end", "step-backward", "step-forward", "stop", "tape", "trash", "warning"}) {
        for (const char* state : {"", "-hover", "-pressed", "-disabled"}) {
            paths << QStringLiteral(":/qovapp/media/slate/%1%2.png").arg(family, state);
        }
    }
    static const QRegularExpression url(QStringLiteral("url\\((:[^)]+)\\)"));
    for (int theme : {QMR::kThemeGrey, QMR::kThemeDark, QMR::kThemeSlate}) {
        const QString sheet = QovStyle(theme).styleSheet();
        for (auto it = url.globalMatch(sheet); it.hasNext();) paths << it.next().captured(1);
    }
    paths.removeDuplicates();
    for (const QString& path : paths) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
        if (path.endsWith(".png")) {
            EXPECT_FALSE(QImage(path).isNull()) << qPrintable(path);
        }
    }
}

// The images a theme draws on its own ground stand out from it: the bin's
// item icons on the bin's list and the meters' scale on the window, as the
// installed theme picks them (slate's light glyphs were nearly invisible
// on grey's white list, its mid-grey ticks faint on grey's window).
TEST(ThemeImages, InkStandsOutFromTheGroundItIsDrawnOn) {
    // The ink: the opaque pixel that differs most from the ground.
    const auto contrast = [](const QString& path, const QColor& ground) {
        const QImage image = QImage(path).convertToFormat(QImage::Format_ARGB32);
        int most = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() < 200) continue;
                most = std::max(most, std::abs(c.lightness() - ground.lightness()));
            }
        }
        return most;
    };
    const struct {
        int theme;
        QColor list;    // the bin's list
        QColor window;  // where the meters stand
    } themes[] = {
        {QMR::kThemeGrey, QColor(255, 255, 255), QColor(0xd4, 0xd4, 0xd4)},
        {QMR::kThemeDark, QColor(48, 55, 62), QColor(50, 57, 60)},
        {QMR::kThemeSlate, QColor(36, 36, 36), QColor(44, 44, 44)},
    };
    for (const auto& t : themes) {
        for (const char* kind : {"audio", "audio-video", "edl", "still-image", "unknown", "video"}) {
            const QString path = QMR::themeImagePath(t.theme, QString::fromLatin1(kind));
            EXPECT_GT(contrast(path, t.list), 120) << qPrintable(path) << " in theme " << t.theme;
        }
    }
    EXPECT_GT(contrast(QMR::themeImagePath(QMR::kThemeGrey, "audiometers-marks"), themes[0].window), 100);
    EXPECT_GT(contrast(":/resources/media/audiometers-marks.png", themes[2].window), 70);
}

TEST_F(RestoredApplication, EachSheetParsesWithoutWarnings) {
    for (int theme : {QMR::kThemeGrey, QMR::kThemeDark, QMR::kThemeSlate}) {
        WarningCatcher catcher;
        QovApplication::installTheme(theme);
        // A sheet is parsed when a widget is polished with it.
        QWidget window;
        window.ensurePolished();
        EXPECT_TRUE(catcher.matching("Could not parse").isEmpty())
            << theme << ": " << qPrintable(catcher.matching("Could not parse").join('\n'));
        EXPECT_TRUE(catcher.matching("").isEmpty()) << theme << ": " << qPrintable(catcher.matching("").join('\n'));
    }
}

// The widgets find the theme through the installed style, inside the
// toolkit's sheet style too; any other style is no theme.
TEST_F(RestoredApplication, TheInstalledThemeIsFoundUnderItsSheet) {
    for (int theme : {int(QMR::kThemeGrey), int(QMR::kThemeDark), int(QMR::kThemeSlate), 0}) {
        QovApplication::installTheme(theme);
        EXPECT_EQ(QMR::installedTheme(), theme);
    }
    QovApplication::installTheme(QMR::kThemeGrey);
    qApp->setStyleSheet(QString());
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    EXPECT_EQ(QMR::installedTheme(), QMR::kThemeNone);
}

TEST_F(RestoredApplication, InstallingAThemeSetsStylePaletteAndSheet) {
    struct Case {
        int theme;
        bool sheet;
    };
    for (const Case c : {Case{0, false}, Case{QMR::kThemeGrey, true}, Case{QMR::kThemeDark, true},
                         Case{QMR::kThemeSlate, true}, Case{4, false}}) {
        QovStyle* style = QovApplication::installTheme(c.theme);
        ASSERT_NE(style, nullptr);
        EXPECT_EQ(style->theme(), c.theme);
        EXPECT_EQ(qApp->styleSheet().isEmpty(), !c.sheet) << c.theme;
        EXPECT_EQ(qApp->styleSheet(), style->styleSheet()) << c.theme;
        EXPECT_EQ(QApplication::palette(), style->standardPalette()) << c.theme;
        if (!c.sheet) {
            EXPECT_EQ(QApplication::style(), style) << c.theme;
        }
        // The base is the Plastique look where its plug-in is installed.
        const QString base = style->baseStyle()->objectName().toLower();
        EXPECT_TRUE(base == "plastique" || (base == "fusion" && !QStyleFactory::keys().contains("Plastique", Qt::CaseInsensitive)))
            << qPrintable(base);
    }
}

// A text pane (the About box's list) takes its window's side, light or
// dark, and its text stands out from it: the palette's white base under a
// dark window's text was the fault.
TEST_F(RestoredApplication, TextPanesFollowTheirWindow) {
    for (int theme : kThemes) {
        QovApplication::installTheme(theme);
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* pane = new QTextEdit;
        pane->setPlainText(QStringLiteral("Deck control by the deck core\nMMMMMMMMMMMMMMMMMMMMMMMM"));
        layout->addWidget(pane);
        dialog.resize(320, 160);
        const QImage window = dialog.grab().toImage();
        const QImage text = window.copy(QRect(pane->viewport()->mapTo(&dialog, QPoint(0, 0)), pane->viewport()->size()));
        const int windowGround = window.pixelColor(2, 2).lightness();
        const int paneGround = groundLightness(text);
        EXPECT_EQ(paneGround < 128, windowGround < 128) << theme << ": pane " << paneGround << ", window " << windowGround;
        int most = 0;
        for (int y = 0; y < text.height(); ++y) {
            for (int x = 0; x < text.width(); ++x) most = std::max(most, std::abs(text.pixelColor(x, y).lightness() - paneGround));
        }
        EXPECT_GE(most, 80) << theme << ": text against its pane";
    }
}

// The bin's column menu marks the shown columns with the check mark image:
// in every theme the mark stands out from what it is drawn on (grey's light
// menu hid the light mark).
TEST_F(RestoredApplication, MenuCheckMarkIconsStandOut) {
    for (int theme : kThemes) {
        QovApplication::installTheme(theme);
        // The same menu with a clear icon of the mark's size shows what the
        // mark is drawn on.
        auto shot = [](bool mark) {
            const QPixmap image(QStringLiteral(":/qovapp/media/slate/checkmark.png"));
            QPixmap clear(image.size());
            clear.fill(Qt::transparent);
            QovMenu menu;
            menu.addItem(QStringLiteral("Name"))->setIcon(QIcon(mark ? image : clear));
            menu.adjustSize();
            return menu.grab().toImage();
        };
        const QImage with = shot(true);
        const QImage without = shot(false);
        ASSERT_EQ(with.size(), without.size()) << theme;
        // Where the mark drew, and the lightness range there.
        QRect icon;
        for (int y = 0; y < with.height(); ++y) {
            for (int x = 0; x < with.width(); ++x) {
                if (with.pixel(x, y) != without.pixel(x, y)) icon |= QRect(x, y, 1, 1);
            }
        }
        ASSERT_FALSE(icon.isEmpty()) << theme;
        int lightest = 0, darkest = 255;
        for (int y = icon.top(); y <= icon.bottom(); ++y) {
            for (int x = icon.left(); x <= icon.right(); ++x) {
                lightest = std::max(lightest, with.pixelColor(x, y).lightness());
                darkest = std::min(darkest, with.pixelColor(x, y).lightness());
            }
        }
        EXPECT_GT(lightest - darkest, 100) << theme << ": the mark against its ground";
    }
}

// The images the widgets draw by name come from the theme's own folder when
// it has them, else slate's, which every theme falls back on.
TEST(ThemeImages, OwnFolderOrSlates) {
    struct Case {
        int theme;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {QMR::kThemeGrey, "remote", ":/qovapp/media/grey/remote.png"},
        {QMR::kThemeDark, "remote-pressed", ":/qovapp/media/dark/remote-pressed.png"},
        {QMR::kThemeSlate, "remote", ":/qovapp/media/slate/remote.png"},
        {QMR::kThemeGrey, "timeline-handle", ":/qovapp/media/grey/timeline-handle.png"},
        {QMR::kThemeDark, "timeline-active-area", ":/qovapp/media/dark/timeline-active-area.png"},
        // Neither grey nor dark has a check mark of its own.
        {QMR::kThemeGrey, "checkmark", ":/qovapp/media/slate/checkmark.png"},
        {QMR::kThemeDark, "checkmark", ":/qovapp/media/slate/checkmark.png"},
        {QMR::kThemeNone, "remote", ":/qovapp/media/slate/remote.png"},
        {4, "timeline-handle", ":/qovapp/media/slate/timeline-handle.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QMR::themeImagePath(c.theme, QString::fromLatin1(c.name)), QString::fromLatin1(c.expected))
            << c.theme << " " << c.name;
    }
}

// What the dashboard and the frame slider draw themselves stands out from
// the theme's ground: slate's light glyphs on grey's light window were the
// fault. Disabled states are faint on purpose and are left out.
TEST(ThemeImages, WidgetImagesStandOutInEveryTheme) {
    for (int theme : kThemes) {
        for (const char* name : {"remote", "remote-pressed", "timeline-handle", "timeline-inpoint", "timeline-outpoint",
                                 "record2-hover"}) {
            const QString path = QMR::themeImagePath(theme, QString::fromLatin1(name));
            const QImage image(path);
            ASSERT_FALSE(image.isNull()) << qPrintable(path);
            EXPECT_GE(weakestInkContrast(image.convertToFormat(QImage::Format_ARGB32), windowGround(theme)), 60)
                << qPrintable(path) << " on theme " << theme << "'s ground";
        }
    }
}

// The small arrows each sheet gives spin boxes and sort headers stand out
// from the field or section they sit on (grey named none, and the base
// style's specks were all it showed).
TEST(ThemeSheets, SpinAndSortArrowsStandOutOnTheirGround) {
    struct Case {
        const char* selector;
        QColor grey, dark;  // the ground in grey and in the dark themes
    };
    const Case cases[] = {
        {"QSpinBox::up-arrow", QColor(0xff, 0xff, 0xff), QColor(27, 32, 36)},
        {"QSpinBox::down-arrow", QColor(0xff, 0xff, 0xff), QColor(27, 32, 36)},
        {"QHeaderView::up-arrow", QColor(0xde, 0xde, 0xde), QColor(33, 38, 39)},
        {"QHeaderView::down-arrow", QColor(0xde, 0xde, 0xde), QColor(33, 38, 39)},
    };
    for (int theme : kThemes) {
        const QString sheet = QovStyle(theme).styleSheet();
        for (const Case& c : cases) {
            // The rule whose selector list begins with the selector, not a
            // state of it or a descendant rule.
            const QRegularExpression rule(QStringLiteral("(^|[\\n,]\\s*)%1\\s*[,{][^}]*image: url\\((:[^)]+)\\)")
                                              .arg(QRegularExpression::escape(QLatin1String(c.selector))));
            const QRegularExpressionMatch match = rule.match(sheet);
            ASSERT_TRUE(match.hasMatch()) << theme << ": no image for " << c.selector;
            const QImage arrow = QImage(match.captured(2)).convertToFormat(QImage::Format_ARGB32);
            ASSERT_FALSE(arrow.isNull()) << qPrintable(match.captured(2));
            EXPECT_GE(weakestInkContrast(arrow, theme == QMR::kThemeGrey ? c.grey : c.dark), 80)
                << theme << ": " << c.selector << " " << qPrintable(match.captured(2));
        }
    }
}

// A checked box shows the check mark in every theme: the shape the
// theme-neutral images draw (grey's base style drew a cross).
TEST_F(RestoredApplication, CheckedBoxesShowTheCheckMark) {
    const auto mark = shapeOfDifference(QImage(QStringLiteral(":/qovapp/media/checkbox-checked.png")),
                                        QImage(QStringLiteral(":/qovapp/media/checkbox-unchecked.png")));
    ASSERT_FALSE(mark.empty());
    for (int theme : kThemes) {
        QovApplication::installTheme(theme);
        const auto shot = [](bool checked) {
            QCheckBox box;
            box.setChecked(checked);
            box.adjustSize();
            return box.grab().toImage();
        };
        EXPECT_EQ(shapeOfDifference(shot(true), shot(false)), mark) << "theme " << theme;
    }
}

// A selected row's text reads on the selection's ground in every theme,
// in a window that has the focus and in one that has not (slate wrote the
// unfocused row in dark amber on amber).
TEST_F(RestoredApplication, SelectedRowsRead) {
    for (int theme : kThemes) {
        QovApplication::installTheme(theme);
        for (bool active : {false, true}) {
            QStandardItemModel model;
            model.appendRow(new QStandardItem(QStringLiteral("MMMMMMMM clip")));
            QTreeView view;
            view.setHeaderHidden(true);
            view.setModel(&model);
            view.resize(220, 60);
            view.selectionModel()->select(model.index(0, 0), QItemSelectionModel::Select);
            if (active) {
                view.show();
                view.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
            }
            ASSERT_EQ(view.isActiveWindow(), active);
            const QRect row =
                view.visualRect(model.index(0, 0)).translated(view.viewport()->mapTo(&view, QPoint(0, 0)));
            const QImage picture = view.grab().toImage().copy(row);
            const int ground = groundLightness(picture);
            int most = 0;
            for (int y = 0; y < picture.height(); ++y) {
                for (int x = 0; x < picture.width(); ++x)
                    most = std::max(most, std::abs(picture.pixelColor(x, y).lightness() - ground));
            }
            EXPECT_GE(most, 80) << "theme " << theme << (active ? ", active" : ", inactive");
        }
    }
}
