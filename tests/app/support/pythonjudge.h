// Python's json module as the outside judge of our JSON: a script run by
// python3 with the input on its standard input.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace apptest {

// Runs `script` (Python 3 source) with `input` on standard input; true when
// it exits with 0. Its standard output lands in *output, its errors in
// *errors.
bool runPython(const QString& script, const QByteArray& input, QByteArray* output, QByteArray* errors);

// Python's strict reader (no NaN or Infinity) takes every body; a failure
// is recorded with its complaint.
void expectStrictJson(const QList<QByteArray>& bodies);

}  // namespace apptest
