// The About window: the credit, then exactly the registry's info lines and
// the codec pack's status texts queried beside it; the 120-byte cut on a
// character boundary.
#include "app/services/datasingleton.h"
#include "app/window/about.h"
#include "streams/clip/streamsclip.h"
#include "streams/records/datacodecfeatures.h"
#include "streams/records/datamediafeatures.h"
#include "system/widetext.h"
#include "tests/app/support/qstringprinter.h"

#include <QTextEdit>

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds the list the window should show from one record: the count property bounds the loop, then
// each text is read by its index. The property numbers are parameters because the registry and the
// codec pack keep their texts under different ones.
template <typename Record>
QStringList entries(Record& record, int textProperty, int countProperty) {
    QStringList lines;
    // Starts at zero, so a count query that leaves it untouched gives an empty list.
    int64_t count = 0;
    record.QueryType64(countProperty, count);
    for (int n = 0; n < count; ++n) {
        StreamsPath path;
        record.QueryTypePathN(textProperty, path, n);
        const std::string utf8 = QOVUtf8FromWide(std::wstring(path.GetWide(), path.GetLength()));
        // The limit counts UTF-8 bytes, not characters, so the cut comes after the conversion from
        // wide text: 121 ASCII characters give 120.
        lines << QString::fromUtf8(utf8.data(), int(std::min<size_t>(utf8.size(), QmrAbout::kEntryMaxBytes)));
    }
    return lines;
}

TEST(About, TheCreditThenTheRegistryAndThePack) {
    QmrAbout about;
    EXPECT_EQ(about.objectName(), "about");
    EXPECT_EQ(about.windowTitle(), "About QOV Merrow\u2122");
    EXPECT_EQ(about.size(), QSize(380, 400));
    EXPECT_TRUE(about.windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(about.featureList()->isReadOnly());
    EXPECT_EQ(about.featureList()->textCursor().position(), 0) << "the list shows from its first line";

    StreamsClip clip;
    StreamsDataMediaFeatures registry;
    ASSERT_EQ(clip.Query(&registry), 0);
    StreamsDataCodecFeatures codecs;
    ASSERT_EQ(QmrDataSingleton::queryCodecFeatures(&codecs), 0);
    QStringList expected = entries(registry, StreamsDataMediaFeatures::Info, StreamsDataMediaFeatures::InfoCount);
    expected += entries(codecs, StreamsDataCodecFeatures::StatusTexts, StreamsDataCodecFeatures::StatusTextCount);
    // With an empty list the comparison below would pass on the credit and a line break alone.
    EXPECT_FALSE(expected.isEmpty()) << "the build's codec libraries report their state";

    const QString text = about.featureList()->toPlainText();
    const QString credit = QmrAbout::creditText();
    // The credit stands on both sides of the comparison below, so its wording has to be checked
    // here.
    EXPECT_TRUE(credit.contains("Brennock deck core") && credit.contains("RS-422")) << credit.toStdString();
    // An entry may hold line breaks of its own: the whole text is compared.
    EXPECT_EQ(text, credit + expected.join('\n') + '\n');
}

TEST(About, EntriesAreCutOnACharacterBoundary) {
    const QByteArray e = "\xc3\xa9";              // 2 bytes
    const QByteArray euro = "\xe2\x82\xac";       // 3 bytes
    const QByteArray clef = "\xf0\x9d\x84\x9e";   // 4 bytes
    const QByteArray a(1, 'a');
    struct Row {
        const char* name;
        QByteArray bytes;
        int kept;  // bytes shown
    };
    // Each row places a character against the 120-byte limit. With 118 letters and the 3-byte
    // character the limit falls after its second byte, so the whole character goes and 118 bytes
    // stay. Continuation bytes with no lead byte before them are not backed over: 120 stay.
    const Row rows[] = {
        {"short", a.repeated(119), 119},
        {"exactly 120", a.repeated(120), 120},
        {"121 ASCII", a.repeated(121), 120},
        {"2-byte character across the cut", a.repeated(119) + e, 119},
        {"2-byte character ending at the cut", a.repeated(118) + e + "b", 120},
        {"3-byte character across the cut", a.repeated(118) + euro, 118},
        {"3-byte character, one byte past", a.repeated(119) + euro, 119},
        {"4-byte character across the cut", a.repeated(117) + clef, 117},
        {"4-byte character ending at the cut", a.repeated(116) + clef + "zz", 120},
        {"stray continuation bytes", a.repeated(119) + "\x80\x80\x80", 120},
        {"continuation bytes only", QByteArray(200, '\x80'), 120},
        {"lead byte without its continuation", a.repeated(118) + "\xe2" + "bc", 120},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(QmrAbout::entryText(row.bytes), QString::fromUtf8(row.bytes.left(row.kept))) << row.name;
        // Rows whose kept bytes are themselves invalid may end in U+FFFD. They are exempted by a
        // final 0x80 or by "lead" in the row's name, so renaming that row changes this check.
        EXPECT_FALSE(QmrAbout::entryText(row.bytes).endsWith(QChar(0xFFFD)) &&
                     !row.bytes.left(row.kept).endsWith('\x80') && !QByteArray(row.name).contains("lead"))
            << row.name << ": no replacement mark made by the cut";
    }
    // The literal is split because "e" is a hex digit and would otherwise join the \xff escape.
    EXPECT_EQ(QmrAbout::entryText("caf\xff" "e"), QString("caf\uFFFDe"));
    EXPECT_EQ(QmrAbout::entryText(QByteArray()), QString());
}

}  // namespace
