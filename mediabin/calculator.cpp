/*
 * Calculates with timecodes by turning typed digits into frame counts and back. Keys reach press,
 * which collects digits in m_entry; an operator moves them as a count into m_operand, and "="
 * combines that with the next entry. The result is held in m_value and written back to m_entry as
 * digits, so the next operator can start from it. Counts depend on m_timeBase and the drop-frame
 * mode, both read anew at each conversion.
 */
#include "mediabin/calculator.h"

#include "app/guitables.h"
#include "app/uistrings.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kDigits = 8;

QString uiText(const char* key) { return QMR::uiStrings.value(QLatin1String(key)); }

QString withoutSeparators(QString text) {
    text.remove(QLatin1Char(':'));
    text.remove(QLatin1Char(';'));
    text.remove(QLatin1Char('.'));
    return text;
}

// The keys, row by row; the blank key does nothing.
const char* const kKeys[5][4] = {
    {"C", "CE", "/", "x"}, {"7", "8", "9", "-"}, {"4", "5", "6", "+"}, {"1", "2", "3", "="}, {"0", "00", " ", ""},
};

}  // namespace

QmrCalculator::QmrCalculator(QWidget* parent)
    : QWidget(parent),
      m_display(new QLineEdit),
      m_dropFrameButton(new QPushButton),
      m_rateList(new QComboBox),
      m_timeBase(QMR::frameRateNames[kInitialRateIndex].rate, QMR::frameRateNames[kInitialRateIndex].scale) {
    setWindowTitle(uiText("calculator"));
    m_display->setReadOnly(true);
    m_display->setAlignment(Qt::AlignRight);
    for (const QMR::FrameRateName& row : QMR::frameRateNames) m_rateList->addItem(QLatin1String(row.name));
    m_rateList->setCurrentIndex(kInitialRateIndex);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_display);
    auto* modes = new QHBoxLayout;
    modes->addWidget(m_rateList, 1);
    modes->addWidget(m_dropFrameButton);
    layout->addLayout(modes);
    auto* keys = new QGridLayout;
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 4; ++column) {
            const QString text = QLatin1String(kKeys[row][column]);
            // An empty text leaves its grid place without a button, while the blank key gets a
            // button that press ignores.
            if (text.isEmpty()) continue;
            auto* button = new QPushButton(text);
            button->setFocusPolicy(Qt::NoFocus);
            connect(button, &QPushButton::clicked, this, &QmrCalculator::buttonPressed);
            keys->addWidget(button, row, column);
        }
    layout->addLayout(keys);

    connect(m_dropFrameButton, &QPushButton::clicked, this, &QmrCalculator::dropFrameChanged);
    // Connected after the initial index is set, since m_timeBase was already built from that same
    // index.
    connect(m_rateList, qOverload<int>(&QComboBox::currentIndexChanged), this, &QmrCalculator::fpsChanged);
    setDropFrameMode(false);
    m_display->setText(QString(kDigits, QLatin1Char('0')));
}

QPushButton* QmrCalculator::key(const QString& text) const {
    // The mode button is a child too, but its text is a mode and not a key, so it is passed over.
    for (QPushButton* button : findChildren<QPushButton*>())
        if (button != m_dropFrameButton && button->text() == text) return button;
    return nullptr;
}

// The mode is stored nowhere but in the button's text, so the two abbreviations must differ and
// only setDropFrameMode should change that text.
bool QmrCalculator::isDropFrame() const { return m_dropFrameButton->text() == uiText("dropframe_abbreviation"); }

void QmrCalculator::setDropFrameMode(bool dropFrame) {
    m_dropFrameButton->setText(uiText(dropFrame ? "dropframe_abbreviation" : "nondropframe_abbreviation"));
    m_display->setInputMask(uiText(dropFrame ? "dropframe_tc_inputmask" : "nondropframe_tc_inputmask"));
}

void QmrCalculator::updateTimer() {}

void QmrCalculator::buttonPressed() {
    // Called directly, not through a signal, there is no sender and nothing happens.
    if (auto* button = qobject_cast<QPushButton*>(sender())) press(button->text());
}

void QmrCalculator::press(const QString& text) {
    if (text == QLatin1String(" ")) return;
    if (text == QLatin1String("C") || text == QLatin1String("CE")) {
        // C also forgets the stored operand; CE drops only the entry, so 5 + 3 CE 4 = still gives
        // 9 frames.
        if (text == QLatin1String("C")) m_operand = -1;
        m_entry.clear();
        m_display->setText(QString(kDigits, QLatin1Char('0')));
        m_value.SetCount(0);
        return;
    }
    if (text == QLatin1String("+") || text == QLatin1String("-") || text == QLatin1String("x") ||
        text == QLatin1String("/")) {
        if (m_operand < 0)
            storeOperand(text);
        else
            applyOperator(text);
        m_pendingOperator = text;
        return;
    }
    if (text == QLatin1String("=")) {
        // Without a stored operand there is nothing to combine, so a second "=" in a row changes
        // nothing.
        if (m_operand >= 0) applyOperator(m_pendingOperator);
        return;
    }
    // Cuts a key's text to the room left: "00" after seven digits adds a single zero.
    if (m_entry.size() < kDigits) m_entry += text.left(kDigits - m_entry.size());
    m_display->setText(m_entry.rightJustified(kDigits, QLatin1Char('0')));
}

QString QmrCalculator::formatEntry() const {
    // Digits fill up from the frames end: 512 becomes 00000512 and reads 00:00:05:12. An empty
    // entry reads as zero.
    const QString digits = m_entry.rightJustified(kDigits, QLatin1Char('0'));
    const QChar framesSeparator = isDropFrame() ? QLatin1Char('.') : QLatin1Char(':');
    return digits.mid(0, 2) + QLatin1Char(':') + digits.mid(2, 2) + QLatin1Char(':') + digits.mid(4, 2) +
           framesSeparator + digits.mid(6, 2);
}

uint32_t QmrCalculator::framesPerHour() const {
    return QOVTimeCode2(isDropFrame() ? "01:00:00;00" : "01:00:00:00", m_timeBase, isDropFrame(), 1).GetCount();
}

// The timecode class counts hours within a day; the calculator's run to 99.
// Drop frame drops the same labels in every hour, so hours are whole
// multiples of one hour's count.
uint32_t QmrCalculator::parseEntry() const {
    const QString text = formatEntry();
    // The typed hours are replaced by 00 here and added back as whole hours below. At 29.97
    // non-drop, 01000100 gives 30 frames within the hour plus 108000, so 108030.
    const uint32_t withinHour =
        QOVTimeCode2(("00" + text.mid(2)).toLatin1().constData(), m_timeBase, isDropFrame(), 1).GetCount();
    return text.left(2).toUInt() * framesPerHour() + withinHour;
}

QString QmrCalculator::digitsOf(uint32_t frames) const {
    char text[32] = {};
    const uint32_t hour = framesPerHour();
    // The reverse of parseEntry: 108030 frames at 29.97 non-drop leave 30 after the whole hour,
    // written as 00000100; its first two digits are then replaced by the hour, giving 01000100.
    QOVTimeCode2(frames % hour).QueryString(text, sizeof text, m_timeBase, isDropFrame());
    return QStringLiteral("%1").arg(frames / hour, 2, 10, QLatin1Char('0')) +
           withoutSeparators(QString::fromLatin1(text)).mid(2);
}

void QmrCalculator::showTimecode() { m_display->setText(digitsOf(m_value.GetCount())); }

uint32_t QmrCalculator::framesPerLabel() const {
    // Never below 1, as largestCount and applyOperator divide by it.
    return std::max<uint32_t>(1, QOVTimeCode2("00:00:00:01", m_timeBase, false, 1).GetCount());
}

uint32_t QmrCalculator::largestCount() const {
    // Labels per second, from which the last frame label follows: 29.97 rounds to 30, and with one
    // frame per label the last is 29. Non-drop, the limit is then 99:59:59:29, or 10799999 frames.
    const int labelRate = int(std::lround(m_timeBase.GetFramesPerSecond())) / int(framesPerLabel());
    const QString lastSecond = QStringLiteral("00:59:59%1%2")
                                   .arg(isDropFrame() ? QLatin1Char(';') : QLatin1Char(':'))
                                   .arg(std::max(labelRate - 1, 0), 2, 10, QLatin1Char('0'));
    return 99 * framesPerHour() + QOVTimeCode2(lastSecond.toLatin1().constData(), m_timeBase, isDropFrame(), 1).GetCount();
}

void QmrCalculator::storeOperand(const QString& op) {
    m_operand = parseEntry();
    m_entry.clear();
    m_pendingOperator = op;
}

void QmrCalculator::applyOperator(const QString& op) {
    // m_value holds the second operand for now and the result further down, so both operands are
    // copied out before it is overwritten.
    m_value.SetCount(parseEntry());
    const int64_t first = m_operand;
    const int64_t second = m_value.GetCount();
    // A multiplier or divisor is the number its digits show, also where
    // the frames field counts pairs.
    const int64_t factor = second / int64_t(framesPerLabel());
    int64_t result = 0;
    if (op == QLatin1String("+"))
        result = first + second;
    else if (op == QLatin1String("-"))
        result = first - second;
    else if (op == QLatin1String("x"))
        result = first * factor;
    else if (op == QLatin1String("/"))
        result = factor == 0 ? 0 : first / factor;
    // Worked out in signed 64 bits so that a negative or very large result is still intact when it
    // is clamped: 10 - 20 shows zero, not a wrapped count.
    m_value.SetCount(uint32_t(std::clamp<int64_t>(result, 0, largestCount())));
    m_operand = -1;
    m_entry = digitsOf(m_value.GetCount());
    showTimecode();
}

void QmrCalculator::dropFrameChanged() {
    // The mode changes before the entry is parsed, so the digits stay and their count changes: at
    // 29.97, 01000000 is 108000 frames non-drop and 107892 drop-frame.
    setDropFrameMode(!isDropFrame());
    m_value.SetCount(parseEntry());
    showTimecode();
}

void QmrCalculator::fpsChanged(int index) {
    if (index < 0 || index >= QMR::kFrameRateNameCount) return;
    // Here the count in m_value stays and its digits change: 30 frames show as 00:00:01:00 at 30
    // fps and as 00:00:01:05 at 25.
    m_timeBase.SetFrameRate(QMR::frameRateNames[index].rate, QMR::frameRateNames[index].scale);
    showTimecode();
}
