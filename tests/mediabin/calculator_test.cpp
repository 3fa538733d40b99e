// The timecode calculator driven through its keys: one table of key
// sequences at 25, 29.97 drop frame and 59.94, then the drop-frame toggle
// and rates outside the list.
#include "mediabin/calculator.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// One calculator run: the rate and drop-frame state to set first, the keys to click, and the text
// the display must then show.
struct KeyCase {
    int rateIndex;  // in the rate list: 4 is 25, 5 is 29.97, 8 is 59.94
    bool dropFrame;
    const char* keys;  // blank-separated key texts; "_" is the blank key
    const char* display;
};

void press(QmrCalculator& calculator, const char* keys) {
    for (const QString& key : QString(keys).split(' ', Qt::SkipEmptyParts)) {
        QPushButton* button = calculator.key(key == "_" ? " " : key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        button->click();
    }
}

TEST(Calculator, KeySequences) {
    // Digits enter from the right, so 1 2 3 reads 00:00:01:23. At 25, ten seconds are 250 frames;
    // a quarter is 62.5, cut to 62, or 00:00:02:12. Results stay between zero and the last label:
    // 5 minus 10 gives zero, three times 50 hours gives 99:59:59:24. In drop frame 00:00:59.29
    // plus one frame is 00:01:00.02, since labels 00 and 01 are skipped there.
    const KeyCase cases[] = {
        {4, false, "1 2 3", "00:00:01:23"},
        {4, false, "1 2 3 00 00 00 4", "12:30:00:00"},
        {4, false, "1 2 3 4 5 6 7 00", "12:34:56:70"},
        {4, false, "1 2 _ 3", "00:00:01:23"},
        {4, false, "1 0 0 0 + 5 0 0 =", "00:00:15:00"},
        {4, false, "1 0 + 5 -", "00:00:00:05"},
        {4, false, "1 0 + 5 - 7 =", "00:00:00:05"},
        {4, false, "5 - 1 0 =", "00:00:00:00"},
        {4, false, "1 0 0 0 x 3 =", "00:00:30:00"},
        {4, false, "1 0 0 0 / 4 =", "00:00:02:12"},
        {4, false, "1 0 0 0 / 0 =", "00:00:00:00"},
        {4, false, "1 2 =", "00:00:00:12"},
        {4, false, "9 9 5 9 5 9 2 4 + 1 =", "99:59:59:24"},
        {4, false, "5 0 0 0 0 0 0 0 x 3 =", "99:59:59:24"},
        {4, false, "2 5 0 0 0 0 0 0 + 2 5 0 0 0 0 0 0 =", "50:00:00:00"},
        {4, false, "1 2 CE 3", "00:00:00:03"},
        {4, false, "1 + 2 C 3 =", "00:00:00:03"},
        {4, false, "1 + 2 CE 3 =", "00:00:00:04"},
        {5, true, "5 9 2 9 + 1 =", "00:01:00.02"},
        {5, true, "1 0 0 0 x 3 =", "00:00:30.00"},
        {5, true, "1 0 0 0 0 0 - 2 =", "00:09:59.28"},
        {8, false, "1 0 0 0 x 3 =", "00:00:30:00"},
        {8, false, "1 0 0 0 / 2 =", "00:00:05:00"},
        {8, false, "1 + 1 =", "00:00:00:02"},
        {8, false, "9 9 5 9 5 9 2 9 + 1 =", "99:59:59:29"},
    };
    for (const KeyCase& test : cases) {
        SCOPED_TRACE(std::to_string(test.rateIndex) + (test.dropFrame ? " DF " : " NDF ") + test.keys);
        // A new calculator for each case, so no pending operator or stored operand carries over.
        QmrCalculator calculator;
        calculator.rateList()->setCurrentIndex(test.rateIndex);
        // The button toggles, so it is clicked only when the state after choosing the rate differs
        // from the wanted one.
        if (calculator.isDropFrame() != test.dropFrame) calculator.dropFrameButton()->click();
        press(calculator, test.keys);
        EXPECT_EQ(calculator.display()->text().toStdString(), test.display);
    }
}

TEST(Calculator, DropFrameToggleRereadsTheDigitsAndSwitchesTheMask) {
    QmrCalculator calculator;
    EXPECT_EQ(calculator.dropFrameButton()->text(), "NDF");
    EXPECT_EQ(calculator.display()->inputMask(), "99:99:99:99");
    press(calculator, "1 0 0 0 0");
    calculator.dropFrameButton()->click();
    EXPECT_EQ(calculator.dropFrameButton()->text(), "DF");
    EXPECT_EQ(calculator.display()->inputMask(), "99:99:99.99");
    // 00:01:00;00 does not exist in drop frame: it reads as the next label.
    EXPECT_EQ(calculator.display()->text(), "00:01:00.02");
    // Adding one frame goes on from the corrected label, 00:01:00.02 to 00:01:00.03.
    press(calculator, "+ 1 =");
    EXPECT_EQ(calculator.display()->text(), "00:01:00.03");
    calculator.dropFrameButton()->click();
    EXPECT_EQ(calculator.display()->text(), "00:01:00:03");
}

TEST(Calculator, RatesOutsideTheListAreIgnored) {
    QmrCalculator calculator;
    calculator.rateList()->setCurrentIndex(4);
    // The list ends at 9, so 10 is just past it, and -1 is the index a QComboBox reports when
    // nothing is selected. Both must leave 25 in force.
    for (int index : {10, -1}) {
        calculator.fpsChanged(index);
        EXPECT_TRUE(calculator.timeBase().IsCloseTo(25000, 1000)) << index;
    }
    // The last valid index is still accepted, so the checks above do not pass merely because the
    // slot ignores everything.
    calculator.fpsChanged(9);
    EXPECT_TRUE(calculator.timeBase().IsCloseTo(60000, 1000));
}

}  // namespace
