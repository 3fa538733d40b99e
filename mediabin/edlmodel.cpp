/*
 * Presents an edit list as a table, one row per event, with QMR::edlColumns telling which field
 * each column reads. Cell texts are fetched from the list on each request, except the statuses and
 * replacement clip names, which are kept here by row. Those two lists are sized, and the columns
 * to hide chosen, once in the constructor, so they reflect the events present at that time.
 */
#include "mediabin/edlmodel.h"

#include "app/guipaths.h"
#include "app/guitables.h"
#include "streams/records/dataedl.h"
#include "system/qovtime.h"

QmrEdlModel::QmrEdlModel(StreamsDataEdl* edl, QObject* parent) : QAbstractTableModel(parent), m_edl(edl) {
    const int rows = rowCount();
    for (int row = 0; row < rows; ++row) m_statuses.append(QString());
    for (int row = 0; row < rows; ++row) m_shownNames.append(QString());
    for (int column = 0; column < QMR::kEdlColumnCount; ++column) {
        if (!QMR::edlColumns[column].hideWhenEmpty) continue;
        bool filled = false;
        // Stops at the first event with a value. Without events, or with a null list, no value is
        // found and each column marked hideWhenEmpty is hidden.
        for (int row = 0; row < rows && !filled; ++row) filled = fieldHasValue(row, QMR::edlColumns[column].edlField);
        if (!filled) m_hiddenColumns.append(column);
    }
}

int QmrEdlModel::rowCount(const QModelIndex& parent) const {
    // A table has no children: the tester asks for them through a valid
    // parent.
    if (parent.isValid() || !m_edl) return 0;
    int64_t count = 0;
    m_edl->QueryType64(StreamsDataEdl::EventCount, count);
    return count > 0 ? static_cast<int>(count) : 0;
}

int QmrEdlModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : QMR::kEdlColumnCount;
}

QVariant QmrEdlModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() < 0 || index.column() >= QMR::kEdlColumnCount)
        return QVariant();
    const int field = QMR::edlColumns[index.column()].edlField;
    // A null string means no replacement name was given, and the list's own name is shown.
    const QString shown = field == StreamsDataEdl::ClipName ? m_shownNames.value(index.row()) : QString();
    if (role == Qt::DisplayRole) return shown.isNull() ? fieldText(index.row(), field) : cellText(shown);
    // The list's own name remains reachable as the tooltip, but only while another name covers it.
    if (role == Qt::ToolTipRole && !shown.isNull()) return fieldText(index.row(), field);
    return QVariant();
}

QVariant QmrEdlModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::DisplayRole) {
        if (orientation == Qt::Horizontal) {
            if (section < 0 || section >= QMR::kEdlColumnCount) return QVariant();
            return QString::fromLatin1(QMR::edlColumns[section].label);
        }
        return QStringLiteral("%1").arg(section + 1);
    }
    if (role == Qt::TextAlignmentRole && orientation == Qt::Horizontal) return int(Qt::AlignLeft);
    return QVariant();
}

int QmrEdlModel::columnWidth(int column) const {
    if (column < 0 || column >= QMR::kEdlColumnCount) return -1;
    return QMR::edlColumns[column].width;
}

void QmrEdlModel::setStatus(int row, const QString& text) {
    // Both bounds are needed: rowCount asks the list afresh, while m_statuses keeps its size from
    // construction. An unchanged text emits nothing.
    if (row < 0 || row >= rowCount() || row >= m_statuses.size() || m_statuses.at(row) == text) return;
    m_statuses[row] = text;
    // Only this cell is announced, so the status has to stay in column 1 of the column table, as
    // the clip name has to in column 0 for setShownClipName.
    const QModelIndex cell = index(row, 1);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

void QmrEdlModel::setShownClipName(int row, const QString& name) {
    if (row < 0 || row >= m_shownNames.size() || m_shownNames.at(row) == name) return;
    // Setting a null string after a name brings back the list's own name and ends the tooltip.
    m_shownNames[row] = name;
    const QModelIndex cell = index(row, 0);
    emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::ToolTipRole});
}

QString QmrEdlModel::tracksText(int64_t mask) {
    QString text;
    if (mask & 1) text += QStringLiteral("V1");
    // Bit 0 is V1 and bits 1 to 8 are the audio tracks, whose "A" is written once: mask 7 gives
    // "V1,A12".
    for (int track = 1; track <= 8; ++track) {
        if (!(mask & (int64_t(1) << track))) continue;
        if (!text.contains(QLatin1Char('A'))) text += QStringLiteral(",A");
        text += QChar(u'0' + track);
    }
    return text;
}

QString QmrEdlModel::rateText(int64_t code) {
    if (code <= 0) return QString();
    const QOVTimeBase base(static_cast<int>(code));
    // Guards the division below. A time scale of 30000 over a duration of 1001 gives "29.97".
    if (base.GetFrameDuration() == 0) return QString();
    return QStringLiteral("%1").arg(double(base.GetFrameTimeScale()) / double(base.GetFrameDuration()), 0, 'f', 2);
}

QString QmrEdlModel::cellText(const QString& text) {
    int units = 0;
    for (int characters = 0; units < text.size() && characters < kMaxCellCharacters; ++characters) {
        // A surrogate pair counts as one character and is taken whole, so the cut never leaves
        // half of one. A lone surrogate counts as one too.
        const bool pair = text.at(units).isHighSurrogate() && units + 1 < text.size() && text.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return text.left(units);
}

QString QmrEdlModel::fieldText(int row, int field) const {
    // Answered first because the status is kept in this model and is not a field to query from the
    // list.
    if (field == QMR::kEdlStatusField) return status(row);
    if (field == StreamsDataEdl::RateCode || field == StreamsDataEdl::Tracks) {
        int64_t value = 0;
        m_edl->QueryType64N(field, value, row);
        return field == StreamsDataEdl::RateCode ? rateText(value) : tracksText(value);
    }
    StreamsPath text;
    m_edl->QueryTypePathN(field, text, row);
    return cellText(QMR::fromStreamsPath(text));
}

bool QmrEdlModel::fieldHasValue(int row, int field) const {
    if (field == StreamsDataEdl::RateCode || field == StreamsDataEdl::Tracks) {
        int64_t value = 0;
        m_edl->QueryType64N(field, value, row);
        // A zero rate code or an empty track mask counts as no value, in line with the empty text
        // both get in a cell.
        return value != 0;
    }
    StreamsPath text;
    m_edl->QueryTypePathN(field, text, row);
    return !text.IsEmpty();
}
