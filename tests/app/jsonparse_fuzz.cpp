// Any bytes through the JSON reader. When a value comes back, what the
// writer makes of it must read back to the same tree. Numbers are written
// to 15 significant digits and an integral double reads back as an
// integer, so numbers compare by value at that precision; a number beyond
// the double range, read as infinity, comes back as null.
#include "app/json/json.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

bool isInteger(const QVariant& v) {
    return v.userType() == QMetaType::Int || v.userType() == QMetaType::LongLong;
}

double toFifteenDigits(double value) {
    char text[32];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
    double rounded = 0;
    std::from_chars(text, r.ptr, rounded);
    return rounded;
}

bool sameTree(const QVariant& read, const QVariant& back) {
    if (read.userType() == QMetaType::Double) {
        const double value = toFifteenDigits(read.toDouble());
        if (std::isinf(value)) return !back.isValid();
        return (back.userType() == QMetaType::Double || isInteger(back)) && back.toDouble() == value;
    }
    if (isInteger(read)) return isInteger(back) && read.toLongLong() == back.toLongLong();
    if (read.userType() != back.userType()) return false;
    switch (read.userType()) {
    case QMetaType::QVariantList: {
        const QVariantList a = read.toList();
        const QVariantList b = back.toList();
        if (a.size() != b.size()) return false;
        for (int i = 0; i < a.size(); ++i) {
            if (!sameTree(a[i], b[i])) return false;
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap a = read.toMap();
        const QVariantMap b = back.toMap();
        if (a.keys() != b.keys()) return false;
        for (auto it = a.constBegin(); it != a.constEnd(); ++it) {
            if (!sameTree(it.value(), b.value(it.key()))) return false;
        }
        return true;
    }
    case QMetaType::UnknownType:
        return true;
    default:
        return read == back;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QString error;
    const QVariant value = QMR::parseJson(input, &error);
    if (!error.isEmpty()) {
        if (value.isValid()) std::abort();
        return 0;
    }
    QString again;
    const QVariant back = QMR::parseJson(QMR::toJson(value), &again);
    if (!again.isEmpty() || !sameTree(value, back)) std::abort();
    return 0;
}
