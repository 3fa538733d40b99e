// A batch list as a read-only table of the columns QMR::edlColumns
// describes, with a status text per row that the batch capture keeps up to
// date. Optional columns that no row fills are listed once, at
// construction, for the view to hide.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

class StreamsDataEdl;

class QmrEdlModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Longest cell text shown, in characters (a surrogate pair is one).
    static constexpr int kMaxCellCharacters = 255;

    // The list is not owned and must outlive the model; its events are
    // read, never changed.
    QmrEdlModel(StreamsDataEdl* edl, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The default width of a column in pixels; -1 outside the table.
    int columnWidth(int column) const;
    QList<int> hiddenColumns() const { return m_hiddenColumns; }
    // Changes the row's status and signals the one cell; nothing for a row
    // outside the list or an unchanged text.
    void setStatus(int row, const QString& text);
    QString status(int row) const { return row >= 0 && row < m_statuses.size() ? m_statuses.at(row) : QString(); }
    // The clip name a capture will use in place of the list's text, which
    // the cell's tool tip then gives. A null text shows the list's again.
    void setShownClipName(int row, const QString& name);

    // The texts of the cells, also used where no model index is at hand.
    static QString tracksText(int64_t mask);
    static QString rateText(int64_t code);
    // At most kMaxCellCharacters characters, never half a surrogate pair.
    static QString cellText(const QString& text);

private:
    QString fieldText(int row, int field) const;
    bool fieldHasValue(int row, int field) const;

    StreamsDataEdl* m_edl;
    QStringList m_statuses;
    QStringList m_shownNames;
    QList<int> m_hiddenColumns;
};
