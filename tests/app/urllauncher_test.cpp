// Addresses the program opens go to the desktop's xdg-open, started without
// a fork of the program: a capture beside it keeps its pages to itself.
#include "app/services/urllauncher.h"

#include "tests/app/support/httpclients.h"

#include <QDesktopServices>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>

#include <cstring>
#include <functional>
#include <memory>

namespace {

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

class UrlLauncher : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        record = folder.filePath("opened");
        path = qgetenv("PATH");
        QmrUrlLauncher::install();
    }
    void TearDown() override {
        qputenv("PATH", path);
        for (const char* scheme : {"file", "http", "https"}) QDesktopServices::unsetUrlHandler(scheme);
    }

    // An xdg-open of the test's, first on PATH: it writes the count of its
    // arguments and the first of them.
    void fakeXdgOpen() {
        QFile script(folder.filePath("xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n%s\\n' \"$#\" \"$1\" > '%1.part'\nmv '%1.part' '%1'\n")
                         .arg(record)
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", folder.path().toUtf8() + ":" + path);
    }

    QByteArray opened() {
        QFile file(record);
        apptest::spinUntil([&] { return file.exists(); }, 10000);
        if (!file.open(QIODevice::ReadOnly)) return {};
        const QByteArray text = file.readAll();
        file.close();
        file.remove();
        return text;
    }

    QTemporaryDir folder;
    QString record;
    QByteArray path;
};

TEST_F(UrlLauncher, EachAddressIsXdgOpensOneArgumentEncodedAsQtPassesIt) {
    fakeXdgOpen();
    const struct {
        QUrl url;
        QByteArray argument;
    } cases[] = {
        {QUrl::fromLocalFile("/tmp/a b#c?d"), "file:///tmp/a%20b%23c%3Fd"},
        {QUrl("https://example.org/x?y=1&z=2"), "https://example.org/x?y=1&z=2"},
        {QUrl("http://example.org/"), "http://example.org/"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(QMR::openUrl(c.url)) << c.argument.constData();
        EXPECT_EQ(opened(), "1\n" + c.argument + "\n");
    }
}

TEST_F(UrlLauncher, OpeningLeavesTheProgramsPagesItsOwn) {
    fakeXdgOpen();
    // A capture's frames stand for them: written before and after, in
    // small pages, so that each page a fork shared faults on its own.
    constexpr size_t kBytes = 64u << 20;
    void* mapped = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    const std::unique_ptr<void, std::function<void(void*)>> unmap(mapped, [](void* p) { munmap(p, kBytes); });
    madvise(mapped, kBytes, MADV_NOHUGEPAGE);
    char* frames = static_cast<char*>(mapped);
    std::memset(frames, 1, kBytes);
    const long before = minorFaults();
    ASSERT_TRUE(QMR::openUrl(QUrl::fromLocalFile(folder.path())));
    ASSERT_FALSE(opened().isEmpty());
    std::memset(frames, 2, kBytes);
    // After a fork (and the child's exec) every one of its 16,384 pages
    // faults once: 16,390 in a C program of the same steps.
    EXPECT_LT(minorFaults() - before, 1000);
}

TEST_F(UrlLauncher, NoProgramToOpenWithIsAFailure) {
    qputenv("PATH", folder.path().toUtf8());
    EXPECT_FALSE(QMR::openUrl(QUrl::fromLocalFile(folder.path())));
}

}  // namespace
