// Readable gtest failures for Qt texts: QString, and so QStringList, print
// as quoted UTF-8 instead of byte dumps.
#pragma once

#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
