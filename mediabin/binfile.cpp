#include "mediabin/binfile.h"

#include "app/json/json.h"
#include "app/json/jsonscanner.h"

#include <QUuid>
#include <QVariantMap>

#include <cmath>

namespace QMR {

const QString kBinFolderId = QStringLiteral("folder");

namespace {

const QString kChildList = QStringLiteral("child_list");
const QString kColumnData = QStringLiteral("column_data");
constexpr int kIdPosition = 2;

// Probe reports are routed by id: two items sharing one would leave the
// second unfilled. Ids are settled in pre-order, parents before their
// contents, whichever way the items were read.
void assignIds(QList<BinRecord>* records, QSet<QString>* ids) {
    for (BinRecord& record : *records) {
        QString id = record.values[kIdPosition].toString();
        if (id != kBinFolderId) {
            if (id.isEmpty() || ids->contains(id)) {
                id = QUuid::createUuid().toString();
                record.values[kIdPosition] = id;
            }
            ids->insert(id);
        }
        assignIds(&record.children, ids);
    }
}

// The values of an item made what a bin holds, in place: 25, each a text
// or unset.
void keepItemValues(QVariantList* values) {
    if (values->size() > kBinItemValueCount) values->erase(values->begin() + kBinItemValueCount, values->end());
    for (QVariant& value : *values)
        if (value.isValid() && value.userType() != QMetaType::QString) value = binValue(value);
    while (values->size() < kBinItemValueCount) values->append(QVariant());
}

// The checks on a parsed tree of maps and lists, ids aside.
QList<BinRecord> recordsOf(const QVariantList& elements) {
    QList<BinRecord> records;
    records.reserve(elements.size());
    for (const QVariant& element : elements) {
        if (element.userType() != QMetaType::QVariantMap) continue;
        const QVariantMap object = element.toMap();
        const QVariant data = object.value(kColumnData);
        if (data.userType() != QMetaType::QVariantList) continue;
        BinRecord record;
        record.values = data.toList();
        if (record.values.isEmpty()) continue;
        keepItemValues(&record.values);
        const QVariant children = object.value(kChildList);
        if (children.userType() == QMetaType::QVariantList) record.children = recordsOf(children.toList());
        records.append(std::move(record));
    }
    return records;
}

// The reading of a file as our writer writes it (and Python's compact
// dumps with sorted keys): an array of objects holding an optional
// "child_list" and then "column_data", whose values are texts, numbers,
// booleans or null. Read straight into records, it gives what parsing the
// tree and checking it gives, without building the tree of maps first (a
// large bin loads in about half the time). Anything else in the file,
// whatever it is, answers false, and the caller reads it the general way,
// which also words any error.
class ShapeReader {
public:
    explicit ShapeReader(const QByteArray& bytes) : m_scanner(bytes) {}

    bool read(QList<BinRecord>* records) {
        return items(records, 0) && m_scanner.nextToken() == JsonScanner::EndOfFile;
    }
    // Whether the reading stopped at the item past kBinMaxItems.
    bool tooManyItems() const { return m_count > kBinMaxItems; }

private:
    // Well inside the general parser's nesting limit: deeper files take
    // the general way and meet that limit there.
    static constexpr int kMaxItemDepth = 100;

    bool items(QList<BinRecord>* records, int depth) {
        if (depth > kMaxItemDepth || m_scanner.nextToken() != JsonScanner::LeftBracket) return false;
        int token = m_scanner.nextToken();
        if (token == JsonScanner::RightBracket) return true;
        for (;;) {
            if (token != JsonScanner::LeftBrace) return false;
            BinRecord record;
            bool kept = false;
            if (!item(&record, &kept, depth)) return false;
            // Stopped here, the refusal costs no more than the largest bin.
            if (kept && ++m_count > kBinMaxItems) return false;
            if (kept) records->append(std::move(record));
            token = m_scanner.nextToken();
            if (token == JsonScanner::RightBracket) return true;
            if (token != JsonScanner::Comma) return false;
            token = m_scanner.nextToken();
        }
    }

    // After the "{": the item's members and its "}".
    bool item(BinRecord* record, bool* kept, int depth) {
        if (!key(kChildList, kColumnData)) return false;
        if (m_key == kChildList) {
            if (!items(&record->children, depth + 1) || m_scanner.nextToken() != JsonScanner::Comma ||
                !key(kColumnData, kColumnData))
                return false;
        }
        if (!values(&record->values) || m_scanner.nextToken() != JsonScanner::RightBrace) return false;
        // An item without values goes, with its contents.
        *kept = !record->values.isEmpty();
        if (*kept) keepItemValues(&record->values);
        return true;
    }

    // A member's name, one of the two given, and its ":".
    bool key(const QString& one, const QString& other) {
        if (m_scanner.nextToken() != JsonScanner::String) return false;
        m_key = m_scanner.value().toString();
        return (m_key == one || m_key == other) && m_scanner.nextToken() == JsonScanner::Colon;
    }

    bool values(QVariantList* out) {
        if (m_scanner.nextToken() != JsonScanner::LeftBracket) return false;
        out->reserve(kBinItemValueCount);
        int token = m_scanner.nextToken();
        if (token == JsonScanner::RightBracket) return true;
        for (;;) {
            switch (token) {
                case JsonScanner::String:
                case JsonScanner::Number:
                    out->append(QVariant());
                    out->last().swap(m_scanner.value());
                    break;
                case JsonScanner::True:
                case JsonScanner::False:
                    out->append(token == JsonScanner::True);
                    break;
                case JsonScanner::Null:
                    out->append(QVariant());
                    break;
                default:
                    return false;
            }
            token = m_scanner.nextToken();
            if (token == JsonScanner::RightBracket) return true;
            if (token != JsonScanner::Comma) return false;
            token = m_scanner.nextToken();
        }
    }

    JsonScanner m_scanner;
    QString m_key;
    int m_count = 0;
};

int itemCount(const QList<BinRecord>& records) {
    int count = records.size();
    for (const BinRecord& record : records) count += itemCount(record.children);
    return count;
}

void refuseItems(BinReadResult* result) {
    result->status = BinReadResult::kTooLarge;
    result->error = QStringLiteral("more than %1 items").arg(kBinMaxItems);
    result->items.clear();
}

const QVariant kUnset;

void appendText(const QString& text, QByteArray* out) {
    out->append('"');
    escapeJsonString(text, out);
    out->append('"');
}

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
            // Texts, nearly every value, are written where they stand.
            const QVariant& stored = i < record.values.size() ? record.values.at(i) : kUnset;
            if (stored.userType() == QMetaType::QString) {
                appendText(*static_cast<const QString*>(stored.constData()), out);
                continue;
            }
            const QVariant value = binValue(stored);
            if (value.isValid())
                appendText(value.toString(), out);
            else
                out->append("null");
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
    {
        QList<BinRecord> items;
        ShapeReader reader(bytes);
        if (reader.read(&items)) {
            QSet<QString> ids = idsInUse;
            assignIds(&items, &ids);
            result.items = std::move(items);
            return result;
        }
        if (reader.tooManyItems()) {
            refuseItems(&result);
            return result;
        }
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
    result.items = recordsOf(tree.toList());
    if (itemCount(result.items) > kBinMaxItems) {
        refuseItems(&result);
        return result;
    }
    QSet<QString> ids = idsInUse;
    assignIds(&result.items, &ids);
    return result;
}

QList<BinRecord> binRecords(const QVariantList& elements, const QSet<QString>& idsInUse) {
    QList<BinRecord> records = recordsOf(elements);
    QSet<QString> ids = idsInUse;
    assignIds(&records, &ids);
    return records;
}

QByteArray writeBin(const QList<BinRecord>& items) {
    QByteArray bytes;
    // About 400 bytes an item.
    bytes.reserve(items.size() * 512);
    appendItems(items, &bytes);
    return bytes;
}

}  // namespace QMR
