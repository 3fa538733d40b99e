// Bin files: the bin's item tree as compact ASCII JSON, an array of item
// objects, each with "column_data" (the path, then the first 23 column
// values; the Status column is never stored) and, for an item with
// children, "child_list" before it.
//
// A bin file comes from disk, other machines and hand edits, so the reader
// is a pure function that checks everything it hands on: a value is a text
// or unset, every item has 25 values, and every file item an id of its
// own. The panel and the fuzz target share it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace QMR {

// 10,000 clips are about 4 MB; a larger file is refused unread.
constexpr qint64 kBinFileMaxBytes = qint64(64) << 20;
// A file of more items is refused too: within the bytes above, items of a
// path and little else would come to millions, and a bin's cost (the
// items, their probes and reports) grows with its items. At this count the
// largest file the bytes allow loads in under 30 s (binfile_bench).
constexpr int kBinMaxItems = 250000;
// An item's values: the path and the 24 columns.
constexpr int kBinItemValueCount = 25;
// What a file stores of them: all but Status.
constexpr int kBinStoredValueCount = 24;
// The id every folder item carries.
extern const QString kBinFolderId;

struct BinRecord {
    QVariantList values;  // kBinItemValueCount texts or unset values
    QList<BinRecord> children;
};

struct BinReadResult {
    // kTooLarge: more bytes or more items than a bin holds.
    enum Status { kRead, kTooLarge, kParseError, kNotBin };
    Status status = kRead;
    // The parser's text, or what else made the bytes no bin.
    QString error;
    QList<BinRecord> items;
};

// The items of a bin file's bytes. Numbers and booleans become the text
// JSON writes for them; arrays, objects and null become unset; values past
// the 25th are dropped and missing ones unset. Elements that are not
// objects, or whose "column_data" is empty or missing, are skipped with
// their children. A file item whose id is empty, missing, in idsInUse or
// already met in the file gets a fresh braced UUID. A file of more than
// kBinMaxItems items, at any depth, is too large.
BinReadResult readBin(const QByteArray& bytes, const QSet<QString>& idsInUse = {});

// The items of a bin's parsed array (or of item objects from elsewhere),
// checked as readBin checks them.
QList<BinRecord> binRecords(const QVariantList& elements, const QSet<QString>& idsInUse = {});

// The bytes of a bin file; values that are not texts are written as their
// text where a bin value can hold one, else as null, by the reader's rule.
QByteArray writeBin(const QList<BinRecord>& items);

// A value as a bin holds it: a text or unset.
QVariant binValue(const QVariant& value);

}  // namespace QMR
