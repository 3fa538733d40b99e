// The GUI's constant tables: what the bin, batch capture and capture setup
// rely on.
#include "app/guitables.h"

#include "streams/values/fourcc.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// Pins the tables to literal values, so that an edited, moved or dropped entry fails under its own
// name or index. The capture tests put names and codes to the lookup functions and compare the
// verdicts, near misses in case and spacing included; the column tests read the arrays directly.
// None of them changes a table.
TEST(GuiTables, CaptureWriters) {
    const struct {
        const char* name;
        bool offered;
    } rows[] = {
        {"StreamsFileMov", true}, {"StreamsFileBmp", true}, {"StreamsFileDpx", true}, {"StreamsFileTga", true},
        {"StreamsFileAvi", false}, {"streamsfilemov", false}, {"StreamsFileMov ", false}, {"", false},
    };
    for (const auto& row : rows) EXPECT_EQ(QMR::isCaptureWriter(QLatin1String(row.name)), row.offered) << row.name;
}

// The verdict belongs to the pair, not to the code alone: v210 passes with the family "anything",
// while avc1 passes with "mainconcept" but neither with "MainConcept" nor with "*".
TEST(GuiTables, CaptureCodecs) {
    const struct {
        // Four characters and the closing zero; a longer literal does not compile.
        char format[5];
        const char* family;
        bool offered;
    } rows[] = {
        {"v210", "anything", true},  {"2vuy", "*", true},          {"BGRA", "quicktime", true},
        {"avc1", "mainconcept", true}, {"avc1", "MainConcept", false}, {"avc1", "*", false},
        {"CFHD", "cineform", true},  {"CFHD", "quicktime", false}, {"AVdn", "Avid DNX", true},
        {"apcn", "Apple Vt", true},  {"r10k", "avi", false},
    };
    for (const auto& row : rows) {
        const uint32_t format = StreamsFourccCode(row.format);
        EXPECT_EQ(QMR::isCaptureCodec(format, QLatin1String(row.family)), row.offered)
            << row.format << " " << row.family;
    }
}

// A bin without a saved layout shows these columns (at the widths the
// bin's screen test finds drawn); bin files store values in this column
// order.
TEST(GuiTables, BrowserColumns) {
    QStringList shown;
    QSet<QString> keys;
    for (int i = 0; i < QMR::kBrowserColumnCount; ++i) {
        const QMR::BrowserColumn& column = QMR::browserColumns[i];
        // An entry inserted without renumbering those after it fails here.
        EXPECT_EQ(column.column, i);
        keys.insert(QLatin1String(column.key));
        if (column.shown) {
            shown << QLatin1String(column.header);
            EXPECT_GT(column.width, 0) << column.header;
        }
    }
    // A repeated key collapses in the set, leaving it smaller than the count.
    EXPECT_EQ(keys.size(), QMR::kBrowserColumnCount);
    EXPECT_EQ(shown, QStringList({"Name", "Tracks", "Tape", "Media In", "Media Out", "Media Dur"}));
    EXPECT_STREQ(QMR::browserColumns[23].key, "status");
}

TEST(GuiTables, EdlColumnsAndRates) {
    EXPECT_EQ(QMR::edlColumns[0].edlField, 4);
    EXPECT_EQ(QMR::edlColumns[1].edlField, QMR::kEdlStatusField);
    EXPECT_EQ(QMR::edlColumns[10].edlField, 3);
    int hidden = 0;
    for (const QMR::EdlColumn& column : QMR::edlColumns) hidden += column.hideWhenEmpty ? 1 : 0;
    EXPECT_EQ(hidden, 5);
    EXPECT_STREQ(QMR::frameRateNames[5].name, "29.97");
    // The rate is a fraction: 30000 / 1001 = 29.97003, which the name rounds.
    EXPECT_EQ(QMR::frameRateNames[5].rate, 30000);
    EXPECT_EQ(QMR::frameRateNames[5].scale, 1001);
    // Holds only while no permit is taken.
    EXPECT_EQ(QMR::probeSemaphore.available(), 4);
}

}  // namespace
