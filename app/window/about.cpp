/*
 * Builds the About window once, in its constructor: labels from the string table on top, then a
 * read-only text list that takes the rest of the height. The list is filled through one text
 * cursor, first with the fixed credit, then with the registry's entries, then with the codec
 * pack's. Both sources go through the same template, which shortens each entry to a byte limit
 * without splitting a character. A source whose query fails adds no lines, and the window is built
 * all the same.
 */
#include "app/window/about.h"

#include "app/services/datasingleton.h"
#include "app/uistrings.h"
#include "streams/clip/streamsclip.h"
#include "streams/records/datacodecfeatures.h"
#include "streams/records/datamediafeatures.h"
#include "streams/values/path.h"
#include "system/widetext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <string>

namespace {

constexpr int kWidth = 380;
constexpr int kHeight = 400;
constexpr int kSpacing = 10;
const char kIcon[] = ":/resources/media/icon-48.png";

// Hands the label back so that the caller can chain a style sheet onto it.
QLabel* centredLabel(QVBoxLayout* layout, QLabel* label) {
    layout->addWidget(label, 0, Qt::AlignHCenter);
    return label;
}

// The UTF-8 sequence length a lead byte announces; 0 for a byte that
// leads none.
int sequenceLength(unsigned char lead) {
    // C0 and C1 could only start overlong forms, and bytes above F4 would pass U+10FFFF, so
    // neither counts as a lead. ASCII also gives 0, since a single byte cannot be split.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Each entry of a text list, cut, on a line of its own.
template <typename Record>
void appendEntries(QTextCursor& cursor, Record& record, int textProperty, int countProperty) {
    // Starts at zero, so a count query that fails without writing a value adds no entries.
    int64_t count = 0;
    record.QueryType64(countProperty, count);
    for (int64_t n = 0; n < count; ++n) {
        StreamsPath entry;
        // An entry that cannot be read is skipped, and the ones after it are still listed.
        if (record.QueryTypePathN(textProperty, entry, int(n)) != 0) continue;
        const std::string utf8 = QOVUtf8FromWide(std::wstring(entry.GetWide(), entry.GetLength()));
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QmrAbout::entryText(QByteArray(utf8.data(), int(utf8.size()))) + QLatin1Char('\n'));
    }
}

}  // namespace

QmrAbout::QmrAbout(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QMR::uiStrings.value(QStringLiteral("about_dialog_title")));
    setObjectName(QStringLiteral("about"));
    resize(kWidth, kHeight);
    buildLayout();
}

QString QmrAbout::creditText() {
    return QStringLiteral("Deck control by the Brennock deck core:\n9-pin deck protocol over RS-422.\n\n");
}

QString QmrAbout::entryText(const QByteArray& utf8) {
    int cut = int(utf8.size());
    if (cut > kEntryMaxBytes) {
        cut = kEntryMaxBytes;
        // Back to the lead byte of a character the cut would split; bytes
        // that are not UTF-8 are cut where they stand.
        int lead = cut - 1;
        while (lead > cut - 4 && lead > 0 && isContinuation(uchar(utf8[lead]))) --lead;
        // With the limit of 120, a three-byte character at 118 would end at 121, so the cut moves
        // back to 118. One at 117 ends exactly at 120 and stays whole. If the last four bytes are
        // all continuations, the length is 0 and the cut stays at 120.
        const int length = sequenceLength(uchar(utf8[lead]));
        bool whole = true;
        for (int i = lead + 1; i < cut; ++i) whole = whole && isContinuation(uchar(utf8[i]));
        if (length > 0 && whole && lead + length > cut) cut = lead;
    }
    return QString::fromUtf8(utf8.constData(), cut);
}

void QmrAbout::buildLayout() {
    auto* layout = new QVBoxLayout(this);
    layout->addSpacing(kSpacing);
    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap(QString::fromLatin1(kIcon)));
    centredLabel(layout, icon);
    centredLabel(layout, new QLabel(QMR::uiStrings.value(QStringLiteral("full_app_name")), this))
        ->setStyleSheet(QStringLiteral("font-weight: bold;font-size: 16px;"));
    layout->addSpacing(kSpacing);
    centredLabel(layout, new QLabel(QMR::uiStrings.value(QStringLiteral("about_app_version")), this))
        ->setStyleSheet(QStringLiteral("font-size: 13px;"));
    layout->addSpacing(kSpacing);
    centredLabel(layout, new QLabel(QMR::uiStrings.value(QStringLiteral("about_copyright_line1")), this));
    centredLabel(layout, new QLabel(QMR::uiStrings.value(QStringLiteral("about_copyright_line2")), this));
    layout->addSpacing(kSpacing);

    m_featureList = new QTextEdit(this);
    m_featureList->setReadOnly(true);
    // Needs m_featureList, so it runs only after the text edit has been created.
    fillFeatureList();
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_featureList, 1);
    layout->addLayout(row, 1);
}

void QmrAbout::fillFeatureList() {
    QTextCursor cursor = m_featureList->textCursor();
    cursor.insertText(creditText());

    StreamsClip clip;
    StreamsDataMediaFeatures registry;
    // A result of 0 means success; the codec query below is judged the same way, independently of
    // this one.
    if (clip.Query(&registry) == 0) {
        appendEntries(cursor, registry, StreamsDataMediaFeatures::Info, StreamsDataMediaFeatures::InfoCount);
    }
    StreamsDataCodecFeatures codecs;
    if (QmrDataSingleton::queryCodecFeatures(&codecs) == 0) {
        appendEntries(cursor, codecs, StreamsDataCodecFeatures::StatusTexts, StreamsDataCodecFeatures::StatusTextCount);
    }
    // The inserts leave the cursor at the end of the text. Setting it back at the start opens the
    // list at the credit instead of at the last entry.
    cursor.movePosition(QTextCursor::Start);
    m_featureList->setTextCursor(cursor);
}
