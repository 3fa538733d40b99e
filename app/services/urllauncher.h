// Web pages, documents and folders opened in the desktop's own programs
// without a fork of this program.
//
// Qt's launcher starts xdg-open with a fork. A fork of a program that is
// capturing copies its page tables and makes every page of it copy-on-write:
// the capture then pays a page fault for each page of its frames it writes
// next, enough to drop frames (a 1080p59.94 capture in a process that
// started two programs with a fork lost 14 frames on a virtual machine).
// posix_spawn shares the memory until the child's exec instead. The windows still ask through QDesktopServices::openUrl, so
// a URL handler of a test (or anyone's) comes first.
//
// GUI thread.
#pragma once

#include <QObject>
#include <QUrl>

class QmrUrlLauncher : public QObject {
    Q_OBJECT

public:
    // Takes file:, http: and https: URLs from QDesktopServices.
    static void install();

    Q_INVOKABLE void open(const QUrl& url);

    // Whether the last URL this launcher was handed found no program that
    // could open it; reset by openUrl before each request.
    bool m_handed = false;
    bool m_failed = false;
};

namespace QMR {

// QDesktopServices::openUrl, and false as well when the launcher found no
// program to open the URL.
bool openUrl(const QUrl& url);

}  // namespace QMR
