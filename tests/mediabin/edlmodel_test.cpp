// The batch list's model under QAbstractItemModelTester and its table: the
// cell texts of every kind of field, the columns hidden for want of data,
// the status column, and the disabled table's beep.
#include "mediabin/edlmodel.h"

#include "app/guipaths.h"
#include "app/guiwindows.h"
#include "mediabin/batchtableview.h"
#include "streams/records/dataedl.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Writes one text field of one row. The ASSERT returns from this helper only, so a failed write
// marks the test as failed but the calling test carries on.
void setText(StreamsDataEdl& edl, int property, int row, const QString& text) {
    ASSERT_EQ(edl.SetTypePathN(property, QMR::toStreamsPath(text), row), 0);
}

QString cell(const QmrEdlModel& model, int row, int column) {
    return model.data(model.index(row, column)).toString();
}

// Turns column numbers into header labels in the order given, so comparing against a QStringList
// checks order and extra columns as well as membership.
QStringList labelsOf(const QmrEdlModel& model, const QList<int>& columns) {
    QStringList labels;
    for (int column : columns) labels << model.headerData(column, Qt::Horizontal).toString();
    return labels;
}

TEST(EdlModelTest, EmptyListHidesEveryOptionalColumn) {
    StreamsDataEdl edl;
    QmrEdlModel model(&edl);
    // The tester exercises the model when constructed and again on its signals. In Fatal mode a
    // broken model contract aborts the run instead of being logged.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 13);
    EXPECT_EQ(labelsOf(model, model.hiddenColumns()),
              (QStringList{"Src In", "Src Out", "Event", "Take", "Scene"}));
}

TEST(EdlModelTest, ColumnStaysShownWhenOnlyTheLastRowFillsIt) {
    StreamsDataEdl edl;
    for (int row = 0; row < 4; ++row) setText(edl, StreamsDataEdl::ClipName, row, QString("clip%1").arg(row));
    // Take is filled in row 3 alone and In in row 0 alone, so a check that sampled just one end of
    // the list would hide one of the two columns. With both filled, the hidden list shrinks from
    // five labels to three.
    setText(edl, StreamsDataEdl::Take, 3, "2");
    setText(edl, StreamsDataEdl::In, 0, "01:00:00:00");
    QmrEdlModel model(&edl);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(labelsOf(model, model.hiddenColumns()), (QStringList{"Src Out", "Event", "Scene"}));
    EXPECT_EQ(cell(model, 3, 11), "2");
    // A shown column still gives empty text for the rows that lack the field.
    EXPECT_EQ(cell(model, 0, 11), "");
}

TEST(EdlModelTest, HeadersWidthsAndRoles) {
    StreamsDataEdl edl;
    // Writing row 1 alone gives the list two rows, with row 0 left without a name.
    setText(edl, StreamsDataEdl::ClipName, 1, "b");
    QmrEdlModel model(&edl);
    EXPECT_EQ(model.headerData(0, Qt::Vertical).toString(), "1");
    EXPECT_EQ(model.headerData(1, Qt::Vertical).toString(), "2");
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "ClipName");
    EXPECT_EQ(model.headerData(12, Qt::Horizontal).toString(), "Scene");
    EXPECT_EQ(model.headerData(3, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft));
    EXPECT_FALSE(model.headerData(3, Qt::Horizontal, Qt::ToolTipRole).isValid());
    EXPECT_EQ(model.columnWidth(0), 130);
    EXPECT_EQ(model.columnWidth(12), 40);
    // Valid columns run from 0 to 12. A number just past either end gets -1 rather than a width.
    EXPECT_EQ(model.columnWidth(13), -1);
    EXPECT_EQ(model.columnWidth(-1), -1);
    // The cell has text, as the next check shows, but the edit role gives an invalid variant.
    EXPECT_FALSE(model.data(model.index(1, 0), Qt::EditRole).isValid());
    EXPECT_EQ(cell(model, 1, 0), "b");
}

TEST(EdlModelTest, SetStatusSignalsOnlyARealChange) {
    StreamsDataEdl edl;
    setText(edl, StreamsDataEdl::ClipName, 1, "b");
    QmrEdlModel model(&edl);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setStatus(1, "Ready");
    ASSERT_EQ(changed.count(), 1);
    // Both corners of the signalled range are the same cell, so a status change refreshes column 1
    // of that row and nothing else.
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), model.index(1, 1));
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), model.index(1, 1));
    EXPECT_EQ(cell(model, 1, 1), "Ready");
    // None of these three calls may signal: the first repeats the stored text, and rows 2 and -1
    // lie just outside the two rows of the list.
    model.setStatus(1, "Ready");
    model.setStatus(2, "Ready");
    model.setStatus(-1, "Ready");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(cell(model, 0, 1), "");
}

TEST(EdlModelTest, TracksAndRateTexts) {
    struct Case {
        int64_t tracks;
        int64_t rate;
        const char* tracksText;
        const char* rateText;
    };
    // Bit 0 of the mask gives V1 and the bits above it give the audio digits, bit n standing for
    // digit n. So 0b1010 has bits 1 and 3 set and reads ",A13": the comma belongs to the audio
    // part and stays when there is no video. 0b1 has no audio and therefore no comma. A zero mask
    // and a zero rate code both give empty text.
    const Case cases[] = {
        {0, 0, "", ""},
        {0b111, 10, "V1,A12", "29.97"},
        {0b1010, 9, ",A13", "25.00"},
        {0x1ff, 15, "V1,A12345678", "59.94"},
        {0b1, 8, "V1", "24.00"},
    };
    StreamsDataEdl edl;
    int row = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(edl.SetType64N(StreamsDataEdl::Tracks, c.tracks, row), 0);
        ASSERT_EQ(edl.SetType64N(StreamsDataEdl::RateCode, c.rate, row), 0);
        ++row;
    }
    QmrEdlModel model(&edl);
    row = 0;
    for (const Case& c : cases) {
        // The row is streamed into the failure message to tell which case of the table broke.
        EXPECT_EQ(cell(model, row, 8), c.tracksText) << row;
        EXPECT_EQ(cell(model, row, 9), c.rateText) << row;
        ++row;
    }
}

TEST(EdlModelTest, TextsAreShownWholeAndCutBetweenCharacters) {
    const QString accented = QString::fromUtf8("Entrevue à Montréal — prise ñ");
    // 254 letters then a character outside the basic plane: cutting 255
    // code units would keep half of it.
    const QString astral = QString(254, 'x') + QString::fromUcs4(U"\U0001F3AC") + "tail";
    const QString longName = QString(300, QChar(0x00e9));
    StreamsDataEdl edl;
    setText(edl, StreamsDataEdl::ClipName, 0, accented);
    setText(edl, StreamsDataEdl::ClipName, 1, astral);
    setText(edl, StreamsDataEdl::ClipName, 2, longName);
    setText(edl, StreamsDataEdl::Tape, 0, QString::fromUtf8("Bänd 1"));
    QmrEdlModel model(&edl);
    EXPECT_EQ(cell(model, 0, 0), accented);
    EXPECT_EQ(cell(model, 0, 2), QString::fromUtf8("Bänd 1"));
    // The cut counts characters: 254 letters and the one astral character make 255, although that
    // is 256 UTF-16 code units. The pair stays whole and "tail" is dropped.
    EXPECT_EQ(cell(model, 1, 0), QString(254, 'x') + QString::fromUcs4(U"\U0001F3AC"));
    // Each of these letters takes two bytes in UTF-8, so keeping 255 of the 300 shows that the
    // limit is not a count of bytes.
    EXPECT_EQ(cell(model, 2, 0), QString(255, QChar(0x00e9)));
}

TEST(BatchTableViewTest, ReportsTheCurrentRowAndBeepsOncePerPressWhileDisabled) {
    StreamsDataEdl edl;
    for (int row = 0; row < 3; ++row) setText(edl, StreamsDataEdl::ClipName, row, QString("clip%1").arg(row));
    QmrEdlModel model(&edl);
    QmrBatchTableView table;
    table.setModel(&model);
    table.setSelectionBehavior(QAbstractItemView::SelectRows);
    table.setSelectionMode(QAbstractItemView::SingleSelection);
    table.resize(600, 200);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    // Attached after the table is shown, so the count covers only changes made from here on.
    QSignalSpy selected(&table, &QmrBatchTableView::itemSelected);
    table.setCurrentIndex(model.index(1, 0));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toModelIndex(), model.index(1, 0));

    // Taken in viewport coordinates, which is what the clicks below are sent to.
    const QPoint row2 = table.visualRect(model.index(2, 0)).center();
    // The counter keeps running between tests, so the checks compare against its value here
    // instead of zero.
    const int beepsBefore = QMR::beepCount();
    table.setEnabled(false);
    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::NoModifier, row2);
    // A click is a press and a release; a rise of exactly one shows that the release adds no
    // second beep.
    EXPECT_EQ(QMR::beepCount(), beepsBefore + 1);
    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::NoModifier, row2);
    EXPECT_EQ(QMR::beepCount(), beepsBefore + 2);
    // The clicks on row 2 left the current row at 1 and sent no further itemSelected.
    EXPECT_EQ(table.currentIndex().row(), 1);
    EXPECT_EQ(selected.count(), 1);

    table.setEnabled(true);
    // The same click at the same point now moves the current row to 2 without a beep, so the
    // earlier refusals came from the disabled state and not from a missed position.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::NoModifier, row2);
    EXPECT_EQ(QMR::beepCount(), beepsBefore + 2);
    EXPECT_EQ(table.currentIndex().row(), 2);
}

}  // namespace
