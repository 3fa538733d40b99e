// Collects the toolkit's warnings while it lives, so that a test can fail
// on one (a style sheet the toolkit could not parse says so only there).
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class WarningCatcher {
public:
    WarningCatcher();
    ~WarningCatcher();
    WarningCatcher(const WarningCatcher&) = delete;
    WarningCatcher& operator=(const WarningCatcher&) = delete;

    // The warnings so far that contain the text.
    QStringList matching(const QString& text) const;

private:
    QtMessageHandler m_previous;
};
