// Trees of QVariants for the JSON tests and the fuzz target: random ones in
// the reader's own normal form, and a comparison that minds the types.
#pragma once

#include <QString>
#include <QVariant>

#include <random>

namespace apptest {

// A random tree: maps and lists down to `depth`, strings of BMP characters
// (no lone surrogates) and surrogate pairs, ints, 64-bit integers outside
// the int range, non-integral doubles of 15 significant digits, bools and
// nulls. Every value is of the type the reader gives back for its text.
QVariant randomTree(std::mt19937_64& rng, int depth);

// A random tree as above whose leaves are all strings, some ending in a
// character beyond the basic plane.
QVariant randomStringTree(std::mt19937_64& rng, int depth);

// A string of `length` random characters as above.
QString randomText(std::mt19937_64& rng, int length);

// Equal types and equal values all the way down (a double equals only a
// double of the same bits; an int never equals a 64-bit integer). On a
// difference, *where says where it is.
bool sameTree(const QVariant& a, const QVariant& b, QString* where = nullptr);

}  // namespace apptest
