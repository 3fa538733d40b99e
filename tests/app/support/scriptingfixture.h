// A scripting server on a free port of 127.0.0.1 whose commands run the
// six groups on a stand-in main window, or a runner the test sets; real
// clients (curl, Python) reach it while the test spins the GUI thread.
#pragma once

#include "app/scripting/scriptingserver.h"
#include "tests/app/support/fakescripttarget.h"
#include "tests/app/support/httpclients.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace apptest {

class ScriptingFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the server and starts it on a free port.
    void startServer();
    QString url(const QByteArray& path) const;
    // The path with everything but "/" and unreserved characters escaped,
    // as a client sends a path parameter ("?" as %3F).
    static QByteArray escaped(const QByteArray& path);
    // Python source run with the port as its first argument.
    ProcessResult python(const char* script, const QStringList& more = {}, int timeoutMs = 60000);
    // Raw requests, each on a connection of its own, read until the server
    // closes it (or 10 s pass): what came back, in order.
    QList<QByteArray> rawExchanges(const QList<QByteArray>& requests);

    FakeScriptTarget target;
    // When set, commands run here instead of on the stand-in.
    std::function<QByteArray(const QMR::ScriptCommand&)> runner;
    int runs = 0;
    int port = 0;
    std::unique_ptr<QmrScriptingServer> server;
};

}  // namespace apptest
