/*
 * Diverts Qt's messages into one file-wide list while a catcher lives, then reinstates the handler
 * it found.
 */
#include "tests/app/support/warningcatcher.h"

namespace {

// Shared by every catcher: constructing one empties it for the others too.
QStringList g_warnings;

void collect(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) g_warnings.append(message);
}

}  // namespace

WarningCatcher::WarningCatcher() : m_previous(qInstallMessageHandler(collect)) {
    g_warnings.clear();
}

WarningCatcher::~WarningCatcher() {
    qInstallMessageHandler(m_previous);
}

QStringList WarningCatcher::matching(const QString& text) const {
    return g_warnings.filter(text);
}
