/*
 * Makes random QVariant trees from a caller's generator and compares two trees strictly, as a
 * check of writing and reading back needs. One recursive builder makes the lists and maps and
 * takes the leaf maker as a function pointer, so the mixed tree and the string-only tree differ
 * just in their leaves. The leaves keep to values whose type can be told from their written form,
 * because the comparison treats a change of type as a difference.
 */
#include "tests/app/support/varianttree.h"

#include <QVariantList>
#include <QVariantMap>

#include <charconv>
#include <cmath>
#include <string>
#include <cstdio>
#include <cstring>
#include <limits>

namespace apptest {

namespace {

QChar randomBmp(std::mt19937_64& rng) {
    for (;;) {
        const ushort unit = ushort(rng() & 0xFFFF);
        // Surrogates are drawn again: a lone one is not a valid character and would not survive
        // conversion to UTF-8.
        if (unit < 0xD800 || unit > 0xDFFF) return QChar(unit);
    }
}

// A double that "%.15g" writes exactly: a random 15-digit mantissa at a
// random exponent, read back through the same text.
double randomDouble(std::mt19937_64& rng) {
    for (;;) {
        char text[64];
        // The mantissa runs from 10^14 to just below 10^15, so it has exactly 15 digits; the
        // exponent runs from -300 to 299, within the range of a double.
        const long long mantissa = (long long)(rng() % 900000000000000ULL) + 100000000000000LL;
        const int exponent = int(rng() % 600) - 300;
        // The first digit goes before the point and the other 14 after it. Adding 10^14 and
        // skipping the leading 1 keeps their zeros: mantissa 100000000000042 leaves 42, which
        // becomes 100000000000042 again and prints as "00000000000042".
        std::snprintf(text, sizeof text, "%s%lld.%se%d", (rng() & 1) ? "-" : "", mantissa / 100000000000000LL,
                      std::to_string(mantissa % 100000000000000LL + 100000000000000LL).c_str() + 1, exponent);
        double value = 0;
        std::from_chars(text, text + std::strlen(text), value);
        if (!std::isfinite(value)) continue;
        // A double written without "." or "e" (an integral one below 1e15)
        // reads back as an integer; the reader's normal form leaves it out.
        char written[32];
        const std::to_chars_result r =
            std::to_chars(written, written + sizeof written, value, std::chars_format::general, 15);
        const std::string shown(written, r.ptr);
        // With exponent 14, for example, 1.23456789012345e14 is written as 123456789012345,
        // without point or exponent, and is drawn again.
        if (shown.find_first_of(".e") != std::string::npos) return value;
    }
}

QVariant randomLeaf(std::mt19937_64& rng) {
    // Cases 0 to 6 have one chance in nine each; plain text takes the remaining two.
    switch (rng() % 9) {
    case 0:
        return QVariant();
    case 1:
        return QVariant(bool(rng() & 1));
    case 2:
        return QVariant(int(rng()));
    case 3: {
        // The ends of the 64-bit range and the first values beyond either end of int, where a
        // reader has to change type.
        const qint64 extremes[] = {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
                                   qint64(std::numeric_limits<int>::max()) + 1,
                                   qint64(std::numeric_limits<int>::min()) - 1};
        return QVariant(qlonglong(extremes[rng() % 4]));
    }
    case 4: {
        qint64 value = qint64(rng());
        // A value that fits an int is moved out of its range by 2^40, so 5 becomes 1099511627781.
        // Otherwise a long long could hold a number that case 2 makes as an int, and sameTree
        // tells those types apart.
        if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()) value += 1LL << 40;
        return QVariant(qlonglong(value));
    }
    case 5:
        return QVariant(randomDouble(rng));
    case 6: {
        // A character beyond the basic plane, as its surrogate pair.
        const uint code = 0x10000 + uint(rng() % 0x100000);
        QString text = QStringLiteral("x");
        text += QString::fromUcs4(&code, 1);
        return QVariant(text);
    }
    default:
        return QVariant(randomText(rng, int(rng() % 24)));
    }
}

}  // namespace

// The length counts UTF-16 units, and each is a whole character because no surrogates are drawn.
// The ASCII half includes the null character.
QString randomText(std::mt19937_64& rng, int length) {
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i) {
        // Mostly ASCII with its quotation marks, backslashes and control
        // characters, else anything of the basic plane.
        text += (rng() & 1) ? QChar(ushort(rng() % 128)) : randomBmp(rng);
    }
    return text;
}

namespace {

// Maps and lists down to `depth`, keys of the basic plane, leaves made by
// `leaf`.
QVariant randomBranches(std::mt19937_64& rng, int depth, QVariant (*leaf)(std::mt19937_64&)) {
    // At depth 0 a leaf is certain; above that one draw in three ends the branch early, so trees
    // vary in shape and no more than `depth` containers nest.
    if (depth <= 0 || rng() % 3 == 0) return leaf(rng);
    // From 0 to 5 entries, so empty lists and maps occur too.
    const int count = int(rng() % 6);
    if (rng() & 1) {
        QVariantList list;
        for (int i = 0; i < count; ++i) list.append(randomBranches(rng, depth - 1, leaf));
        return list;
    }
    QVariantMap map;
    for (int i = 0; i < count; ++i) {
        // Short keys can repeat, the empty one above all; insert then replaces the earlier value,
        // and the map ends up with fewer than count entries.
        map.insert(randomText(rng, int(rng() % 8)), randomBranches(rng, depth - 1, leaf));
    }
    return map;
}

QVariant randomStringLeaf(std::mt19937_64& rng) {
    QString text = randomText(rng, int(rng() % 24));
    // One string in four ends in a surrogate pair, which randomText alone does not produce.
    if (rng() % 4 == 0) {
        const uint code = 0x10000 + uint(rng() % 0x100000);
        text += QString::fromUcs4(&code, 1);
    }
    return text;
}

}  // namespace

QVariant randomTree(std::mt19937_64& rng, int depth) {
    return randomBranches(rng, depth, randomLeaf);
}

QVariant randomStringTree(std::mt19937_64& rng, int depth) {
    return randomBranches(rng, depth, randomStringLeaf);
}

// Stops at the first difference. The innermost call writes the message into *where and each caller
// puts its step in front while returning, which gives for example "{a} [2] type int against
// qlonglong". An equal pair leaves *where untouched, and where may be null.
bool sameTree(const QVariant& a, const QVariant& b, QString* where) {
    auto differ = [&](const QString& what) {
        if (where) *where = what;
        return false;
    };
    // Checked before the values, because QVariant's own comparison can convert between types and
    // would take an int 1 and a long long 1 as equal.
    if (a.userType() != b.userType()) {
        return differ(QStringLiteral("type %1 against %2").arg(a.typeName()).arg(b.typeName()));
    }
    switch (a.userType()) {
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        if (x.size() != y.size()) return differ(QStringLiteral("list of %1 against %2").arg(x.size()).arg(y.size()));
        for (int i = 0; i < x.size(); ++i) {
            if (!sameTree(x[i], y[i], where)) {
                if (where) where->prepend(QStringLiteral("[%1] ").arg(i));
                return false;
            }
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap();
        const QVariantMap y = b.toMap();
        // QMap gives its keys sorted, so the order of insertion does not matter. Once the key
        // lists match, the lookups in y below find an entry for each key.
        if (x.keys() != y.keys()) return differ(QStringLiteral("keys differ"));
        for (auto it = x.constBegin(); it != x.constEnd(); ++it) {
            if (!sameTree(it.value(), y.value(it.key()), where)) {
                if (where) where->prepend(QStringLiteral("{%1} ").arg(it.key()));
                return false;
            }
        }
        return true;
    }
    case QMetaType::Double: {
        const double x = a.toDouble();
        const double y = b.toDouble();
        // Compares bits, not values: 0.0 and -0.0 differ, while two NaNs with the same bits are
        // the same. The message uses 17 digits, enough to tell any two different finite doubles
        // apart.
        if (std::memcmp(&x, &y, sizeof x) != 0) return differ(QStringLiteral("%1 against %2").arg(x, 0, 'g', 17).arg(y, 0, 'g', 17));
        return true;
    }
    // Two invalid variants, the null leaves, hold no value to compare.
    case QMetaType::UnknownType:
        return true;
    default:
        if (a != b) return differ(QStringLiteral("%1 against %2").arg(a.toString(), b.toString()));
        return true;
    }
}

}  // namespace apptest
