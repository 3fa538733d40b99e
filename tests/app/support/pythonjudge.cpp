/*
 * Pipes bytes into a python3 child process and judges by its exit code, blocking the caller until
 * the child ends or a time limit passes. The JSON check feeds its bodies to one such run, one per
 * line, so a single bad body fails the whole batch.
 */
#include "tests/app/support/pythonjudge.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace apptest {

bool runPython(const QString& script, const QByteArray& input, QByteArray* output, QByteArray* errors) {
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script});
    if (!python.waitForStarted(10000)) {
        *errors = "python3 did not start";
        return false;
    }
    python.write(input);
    python.closeWriteChannel();
    if (!python.waitForFinished(120000)) {
        // The killed child is waited for before the QProcess goes out of scope; *output stays as
        // the caller left it.
        python.kill();
        python.waitForFinished();
        *errors = "python3 did not finish";
        return false;
    }
    *output = python.readAllStandardOutput();
    *errors = python.readAllStandardError();
    return python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

void expectStrictJson(const QList<QByteArray>& bodies) {
    QByteArray lines;
    // The script reads by line, so a body must hold no raw line break. An empty body becomes a
    // blank line, which json.loads refuses.
    for (const QByteArray& body : bodies) lines += body + '\n';
    QByteArray out;
    QByteArray errors;
    // json.loads calls parse_constant for NaN, Infinity and -Infinity; 1/0 raises there, and
    // Python exits with a non-zero code.
    EXPECT_TRUE(runPython("import json, sys\n"
                          "for line in sys.stdin:\n"
                          "    json.loads(line, parse_constant=lambda c: 1/0)\n",
                          lines, &out, &errors))
        << errors.constData();
}

}  // namespace apptest
