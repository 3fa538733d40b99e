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

QVariantList objectsOf(const QList<BinRecord>& records) {
    QVariantList objects;
    objects.reserve(records.size());
    for (const BinRecord& record : records) {
        QVariantList data;
        data.reserve(kBinStoredValueCount);
        for (int i = 0; i < kBinStoredValueCount; ++i) data.append(binValue(record.values.value(i)));
        QVariantMap object;
        object.insert(kColumnData, data);
        if (!record.children.isEmpty()) object.insert(kChildList, objectsOf(record.children));
        objects.append(object);
    }
    return objects;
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

QByteArray writeBin(const QList<BinRecord>& items) { return toJson(objectsOf(items)); }

}  // namespace QMR
