// Any bytes as a bin file: whatever the reader takes must hold only texts
// and unset values, 25 per item, with unique file ids, and must come back
// the same after it is written and read again.
#include "mediabin/binfile.h"

#include "app/json/json.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

namespace {

void check(const QList<QMR::BinRecord>& records, QSet<QString>* ids) {
    for (const QMR::BinRecord& record : records) {
        if (record.values.size() != QMR::kBinItemValueCount) std::abort();
        for (const QVariant& value : record.values)
            if (value.isValid() && value.userType() != QMetaType::QString) std::abort();
        const QString id = record.values[2].toString();
        if (id != QMR::kBinFolderId) {
            if (id.isEmpty() || ids->contains(id)) std::abort();
            ids->insert(id);
        }
        check(record.children, ids);
    }
}

// Status is never stored, so it is the one value a round trip may lose.
bool sameStored(const QList<QMR::BinRecord>& a, const QList<QMR::BinRecord>& b) {
    if (a.size() != b.size()) return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a[i].values.mid(0, QMR::kBinStoredValueCount) != b[i].values.mid(0, QMR::kBinStoredValueCount))
            return false;
        if (b[i].values.value(QMR::kBinStoredValueCount).isValid()) return false;
        if (!sameStored(a[i].children, b[i].children)) return false;
    }
    return true;
}

// Equal but for ids the reader made up: where the two differ, each is a
// braced UUID the input does not hold.
bool sameBesideFreshIds(const QList<QMR::BinRecord>& a, const QList<QMR::BinRecord>& b, const QByteArray& input) {
    if (a.size() != b.size()) return false;
    for (int i = 0; i < a.size(); ++i) {
        QVariantList left = a[i].values;
        QVariantList right = b[i].values;
        const QString leftId = left.value(2).toString();
        const QString rightId = right.value(2).toString();
        if (leftId != rightId) {
            for (const QString& id : {leftId, rightId})
                if (id.size() != 38 || input.contains(id.toUtf8())) return false;
            left[2] = right[2] = QVariant();
        }
        if (left != right || !sameBesideFreshIds(a[i].children, b[i].children, input)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    const QMR::BinReadResult first = QMR::readBin(input);
    if (first.status != QMR::BinReadResult::kRead) {
        if (first.error.isEmpty() || !first.items.isEmpty()) std::abort();
        return 0;
    }
    QSet<QString> ids;
    check(first.items, &ids);
    // The direct reading of the written shape and the general one agree,
    // the ids either made up apart.
    if (!sameBesideFreshIds(first.items, QMR::binRecords(QMR::parseJson(input).toList()), input)) std::abort();
    const QByteArray written = QMR::writeBin(first.items);
    const QMR::BinReadResult second = QMR::readBin(written);
    if (second.status != QMR::BinReadResult::kRead || !sameStored(first.items, second.items)) std::abort();
    if (QMR::writeBin(second.items) != written) std::abort();
    return 0;
}
