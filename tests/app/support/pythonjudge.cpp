#include "tests/app/support/pythonjudge.h"

#include <QProcess>
#include <QStringList>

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
        python.kill();
        python.waitForFinished();
        *errors = "python3 did not finish";
        return false;
    }
    *output = python.readAllStandardOutput();
    *errors = python.readAllStandardError();
    return python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

}  // namespace apptest
