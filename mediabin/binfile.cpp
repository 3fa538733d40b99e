#include "mediabin/binfile.h"

#include "app/json/json.h"

#include <QUuid>
#include <QVariantMap>

#include <cmath>

namespace QMR {

const QString kBinFolderId = QStringLiteral("folder");

namespace {

const QString kChildList = QStringLiteral("child_list");
const QString kColumnData = QStringLiteral("column_data");
constexpr int kIdPosition = 2;

struct Reader {
    QSet<QString> ids;

    QList<BinRecord> read(const QVariantList& elements) {
        QList<BinRecord> records;
        records.reserve(elements.size());
        for (const QVariant& element : elements) {
            if (element.userType() != QMetaType::QVariantMap) continue;
            const QVariantMap object = element.toMap();
            const QVariant data = object.value(kColumnData);
            if (data.userType() != QMetaType::QVariantList) continue;
            const QVariantList values = data.toList();
            if (values.isEmpty()) continue;
            BinRecord record;
            record.values.reserve(kBinItemValueCount);
            for (int i = 0; i < kBinItemValueCount; ++i)
                record.values.append(i < values.size() ? binValue(values[i]) : QVariant());
            QString id = record.values[kIdPosition].toString();
            if (id != kBinFolderId) {
                // Probe reports are routed by id: two items sharing one would
                // leave the second unfilled.
                if (id.isEmpty() || ids.contains(id)) id = QUuid::createUuid().toString();
                ids.insert(id);
                record.values[kIdPosition] = id;
            }
            const QVariant children = object.value(kChildList);
            if (children.userType() == QMetaType::QVariantList) record.children = read(children.toList());
            records.append(std::move(record));
        }
        return records;
    }
};

// The writer's own walk, byte for byte what toJson writes for the same
// tree of maps ("child_list" sorts before "column_data") with toJson's
// escaping, without building the tree first.
void appendItems(const QList<BinRecord>& records, QByteArray* out) {
    out->append('[');
    for (int r = 0; r < records.size(); ++r) {
        const BinRecord& record = records[r];
        if (r > 0) out->append(',');
        out->append('{');
        if (!record.children.isEmpty()) {
            out->append("\"child_list\":");
            appendItems(record.children, out);
            out->append(',');
        }
        out->append("\"column_data\":[");
        for (int i = 0; i < kBinStoredValueCount; ++i) {
            if (i > 0) out->append(',');
            const QVariant value = binValue(record.values.value(i));
            if (value.isValid()) {
                out->append('"');
                escapeJsonString(value.toString(), out);
                out->append('"');
            } else {
                out->append("null");
            }
        }
        out->append("]}");
    }
    out->append(']');
}

}  // namespace

QVariant binValue(const QVariant& value) {
    switch (value.userType()) {
        case QMetaType::QString:
            return value;
        case QMetaType::Double:
        case QMetaType::Float:
            if (!std::isfinite(value.toDouble())) return QVariant();
            return QString::fromLatin1(toJson(value));
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return QString::fromLatin1(toJson(value));
        default:
            return QVariant();
    }
}

BinReadResult readBin(const QByteArray& bytes, const QSet<QString>& idsInUse) {
    BinReadResult result;
    if (bytes.size() > kBinFileMaxBytes) {
        result.status = BinReadResult::kTooLarge;
        result.error = QStringLiteral("larger than %1 MiB").arg(kBinFileMaxBytes >> 20);
        return result;
    }
    const QVariant tree = parseJson(bytes, &result.error);
    if (!tree.isValid() && !result.error.isEmpty()) {
        result.status = BinReadResult::kParseError;
        return result;
    }
    if (tree.userType() != QMetaType::QVariantList) {
        result.status = BinReadResult::kNotBin;
        result.error = QStringLiteral("not a bin file");
        return result;
    }
    result.items = binRecords(tree.toList(), idsInUse);
    return result;
}

QList<BinRecord> binRecords(const QVariantList& elements, const QSet<QString>& idsInUse) {
    Reader reader{idsInUse};
    return reader.read(elements);
}

QByteArray writeBin(const QList<BinRecord>& items) {
    QByteArray bytes;
    // About 400 bytes an item.
    bytes.reserve(items.size() * 512);
    appendItems(items, &bytes);
    return bytes;
}

}  // namespace QMR
