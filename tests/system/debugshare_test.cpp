/*
 * Exercises the shared-memory message ring and the shared allocator beneath it. Most ring tests
 * attach through a TestRing, write messages with QOVDebugShare::Write and then inspect the header
 * and slots through the ring's view; one has a separate reader process report what it sees
 * instead. The ring name and attach count are process-wide state, so a test has to detach before
 * it can choose another name. The allocator tests use names of their own and unlink what they
 * create.
 */
#include "system/debugshare.h"
#include "system/qovmemory.h"
#include "system/qovresult.h"
#include "system/qovtime.h"
#include "tests/system/support/testring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// 264 pages hold 1081344 bytes, which is 264 bytes short of the ring, so a 265th page is needed:
// 265 x 4096 = 1085440.
constexpr size_t kRoundedRingSize = 1085440;  // 1081608 rounded up to 4096-byte pages

struct ReaderResult {
    // Stays -1 when the pipe or the spawn fails, and is also -1 when the reader is ended by a
    // signal, so a test for 0 covers those cases too.
    int exitCode = -1;
    std::map<std::string, std::string> values;
};

// Runs the outside viewer on the ring and collects its key=value output.
ReaderResult RunReader(const std::string& name, const std::string& sequence = "") {
    ReaderResult result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // The child has no use for the read end; its output goes through the duplicate of the write
    // end placed on standard output.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::string program = MERROW_RING_READER;
    std::vector<char*> argv = {program.data(), const_cast<char*>(name.c_str())};
    if (!sequence.empty()) argv.push_back(const_cast<char*>(sequence.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go before the read loop. While it stays open, read()
    // would not report end of file after the reader exits, and the loop would hang.
    close(pipeFds[1]);
    // Output is drained before waitpid, because a reader blocked on a full pipe could not exit
    // while the parent waited for it.
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) output.append(buffer, size_t(n));
    close(pipeFds[0]);
    // Checked after the pipe has been emptied and closed, so a failed spawn leaks no descriptor;
    // with no child holding the write end, the loop above ends at once.
    if (rc != 0) return result;
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        // The first two lines hold several pairs separated by blanks.
        size_t pos = 0;
        // Blanks separate pairs on these lines but belong to the value on others: "text=hello ring
        // 42" has to give the value "hello ring 42", not "hello".
        const bool multi = line.rfind("mode=", 0) == 0 || line.rfind("version=", 0) == 0;
        while (pos < line.size()) {
            const size_t eq = line.find('=', pos);
            if (eq == std::string::npos) break;
            size_t stop = multi ? line.find(' ', eq) : std::string::npos;
            if (stop == std::string::npos) stop = line.size();
            result.values[line.substr(pos, eq - pos)] = line.substr(eq + 1, stop - eq - 1);
            // Steps over the blank to the next key. When the value reached the end of the line,
            // this lands past it and ends the loop.
            pos = stop + 1;
        }
        start = end + 1;
    }
    return result;
}

// A shared-memory object made beforehand, as another program would leave it.
class ForeignObject {
public:
    // O_EXCL makes the constructor's expectation fail if the name is already taken. Version 0 is
    // not written, because ftruncate fills the new object with zero bytes and its first four
    // already read as 0.
    ForeignObject(size_t size, int32_t version) : m_name(TestRing::UniqueName("foreign")) {
        const int fd = shm_open(("/" + m_name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(ftruncate(fd, off_t(size)), 0);
        if (version != 0 && size >= 4) {
            EXPECT_EQ(pwrite(fd, &version, 4, 0), 4);
        }
        close(fd);
    }
    ~ForeignObject() { shm_unlink(("/" + m_name).c_str()); }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
};

}  // namespace

TEST(QOVDebugShare, OutsideReaderSeesMessageWithSequenceModeAndSize) {
    TestRing ring;
    ASSERT_TRUE(ring.attached());
    const int line = __LINE__;
    // The result is the length of the formatted text: "hello ring 42" has 13 characters.
    ASSERT_EQ(QOVDebugShare::Write(1, 5, "system/thing.cpp", line, "hello %s %d", "ring", 42), 13);
    // The counter of a new ring is 0 and the first message takes number 1, which is also its slot
    // index.
    const int32_t sequence = ring.view()->counter;
    ASSERT_EQ(sequence, 1);

    const ReaderResult r = RunReader(ring.name(), std::to_string(sequence));
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.values.at("mode"), "600");
    EXPECT_EQ(r.values.at("size"), std::to_string(kRoundedRingSize));
    EXPECT_EQ(r.values.at("version"), "100");
    EXPECT_EQ(r.values.at("counter"), "1");
    EXPECT_EQ(r.values.at("group1"), "2") << "a new ring has group 1 on";
    EXPECT_EQ(r.values.at("sequence"), "1");
    EXPECT_EQ(r.values.at("group"), "1");
    EXPECT_EQ(r.values.at("flag"), "2");
    EXPECT_EQ(r.values.at("severity"), "5");
    EXPECT_EQ(r.values.at("line"), std::to_string(line));
    EXPECT_EQ(r.values.at("file"), "system/thing.cpp");
    EXPECT_EQ(r.values.at("text"), "hello ring 42");
    // The stamp is compared with the same clock read in this process: not later than now, and less
    // than 10,000,000 microseconds, or ten seconds, old.
    const uint64_t stamped = std::stoull(r.values.at("time"));
    const uint64_t now = uint64_t(QOVDebugShare::GetTimeMicroseconds());
    EXPECT_LE(stamped, now);
    EXPECT_GT(stamped + 10000000, now);
}

TEST(QOVDebugShare, WriteDropsWithoutRingOrWithGroupOff) {
    EXPECT_EQ(QOVDebugShare::Write(1, 3, "f", 1, "before attach"), 0);
    TestRing ring;
    ASSERT_TRUE(ring.attached());
    EXPECT_EQ(QOVDebugShare::Write(0, 3, "f", 1, "group 0 is off"), 0);
    EXPECT_EQ(QOVDebugShare::Write(2, 3, "f", 1, "group 2 is off"), 0);
    EXPECT_EQ(ring.view()->counter, 0) << "dropped messages draw no sequence";
}

TEST(QOVDebugShare, OutOfRangeFieldsAndMissingTexts) {
    TestRing ring;
    ASSERT_TRUE(ring.attached());
    // The first two cases fall back to group 0, which is off in a new ring. Turning it on with the
    // distinctive value 9 lets them be stored and shows that the flag is taken from the group
    // actually used.
    ring.SetGroup(0, 9);
    const char* noFormat = nullptr;
    struct Case {
        int group, severity;
        const char* file;
        const char* format;
        int storedGroup, storedFlag, storedSeverity;
        const char* storedFile;
        const char* storedText;
    };
    // Groups 70000 and -1 are out of range and become 0, while 65535 is still accepted. Severities
    // 9 and -1 become 4, and 7 is kept. A null file or format is replaced by a fixed text.
    const Case cases[] = {
        {70000, 9, "a.cpp", "x", 0, 9, 4, "a.cpp", "x"},
        {-1, -1, nullptr, noFormat, 0, 9, 4, "unknown", "no message"},
        {65535, 7, "b.cpp", "y", 65535, 6, 7, "b.cpp", "y"},
    };
    ring.SetGroup(65535, 6);
    for (const Case& c : cases) {
        // With a format present, the case's text is passed as the argument of "%s"; otherwise the
        // format itself is null.
        EXPECT_GT(QOVDebugShare::Write(c.group, c.severity, c.file, 3, c.format ? "%s" : noFormat, c.format), 0);
        const int32_t seq = ring.view()->counter;
        // A message lives in the slot given by its sequence number modulo 1024.
        const QOVDebugShareSlot& s = ring.view()->slots[seq % 1024];
        EXPECT_EQ(s.sequence, seq);
        EXPECT_EQ(s.group, c.storedGroup);
        EXPECT_EQ(s.groupFlag, c.storedFlag);
        EXPECT_EQ(s.severity, c.storedSeverity);
        EXPECT_STREQ(s.file, c.storedFile);
        EXPECT_STREQ(s.text, c.storedText);
    }
}

TEST(QOVDebugShare, LongTextsAreCutAndSlotsAreReused) {
    TestRing ring;
    ASSERT_TRUE(ring.attached());
    const std::string longText(600, 'm');
    const std::string longFile(400, 'f');
    // 600 characters are cut to 511 and the file name from 400 to 255; both stay terminated, since
    // they are read back as C strings.
    EXPECT_EQ(QOVDebugShare::Write(1, 2, longFile.c_str(), 1, "%s", longText.c_str()), 511);
    // This is a reference into the ring, so it has to be compared before the loop below overwrites
    // slot 1.
    const QOVDebugShareSlot& first = ring.view()->slots[1];
    EXPECT_EQ(std::string(first.text), longText.substr(0, 511));
    EXPECT_EQ(std::string(first.file), longFile.substr(0, 255));

    // Message 1024 lands in slot 0 (1024 % 1024) and message 1025 in slot 1, replacing the long
    // message written first.
    for (int i = 2; i <= 1025; ++i) QOVDebugShare::Write(1, 2, "f", i, "message %d", i);
    EXPECT_EQ(ring.view()->counter, 1025);
    EXPECT_EQ(ring.view()->slots[1].sequence, 1025);
    EXPECT_STREQ(ring.view()->slots[1].text, "message 1025");
    EXPECT_EQ(ring.view()->slots[0].sequence, 1024);
}

TEST(QOVDebugShare, SecondAttachCountsAndExistingRingIsKept) {
    TestRing ring;
    ASSERT_TRUE(ring.attached());
    EXPECT_EQ(QOVDebugShare::SetNameForTesting("elsewhere"), QOV_FAILURE) << "renaming a mapped ring";
    // Attaches are counted: this second one is undone by the Detach that follows, and the ring
    // stays mapped for the first.
    EXPECT_EQ(QOVDebugShare::Attach(), QOV_SUCCESS);
    EXPECT_EQ(QOVDebugShare::Detach(), QOV_SUCCESS);
    EXPECT_GT(QOVDebugShare::Write(1, 1, "f", 1, "still attached"), 0);

    // Another process's view of an existing ring: our messages stay, its
    // header is not initialised again.
    ring.SetGroup(1, 5);
    ring.SetGroup(7, 1);
    // Drops the last attach, so the name may be set again. The later Attach finds the existing
    // object, and the counter is still 1 because the message written while detached drew no
    // number.
    QOVDebugShare::Detach();
    EXPECT_EQ(QOVDebugShare::Write(1, 1, "f", 1, "detached"), 0);
    QOVDebugShare::SetNameForTesting(ring.name().c_str());
    ASSERT_EQ(QOVDebugShare::Attach(), QOV_SUCCESS);
    EXPECT_EQ(ring.view()->counter, 1);
    EXPECT_EQ(ring.view()->groupFlags[1], 5u);
    EXPECT_EQ(ring.view()->groupFlags[7], 1u);
    EXPECT_STREQ(ring.view()->slots[1].text, "still attached");
}

TEST(QOVDebugShare, ForeignObjectsAreRefused) {
    struct Case {
        size_t size;
        int32_t version;
        int expected;
    };
    const Case cases[] = {
        {4096, 0, QOV_FAILURE},        // too small: refused before mapping, no SIGBUS
        {1081607, 100, QOV_FAILURE},   // one byte short
        {1081608, 100, QOV_SUCCESS},   // exactly the ring, made by someone else
        {1081608, 99, QOV_FAILURE},    // another version
        {1081608, 0, QOV_SUCCESS},     // still being set up by its maker: used, not initialised
    };
    for (const Case& c : cases) {
        ForeignObject object(c.size, c.version);
        // Renaming succeeds just while no ring is mapped, so each successful round has to detach
        // before the next one starts.
        ASSERT_EQ(QOVDebugShare::SetNameForTesting(object.name().c_str()), QOV_SUCCESS);
        EXPECT_EQ(QOVDebugShare::Attach(), c.expected) << c.size << " " << c.version;
        if (c.expected == QOV_SUCCESS) {
            struct stat st {};
            // The object is reopened by name and read directly, so the check does not depend on
            // the ring's own view of its header.
            const int fd = shm_open(("/" + object.name()).c_str(), O_RDONLY, 0);
            ASSERT_GE(fd, 0);
            int32_t version = -1;
            EXPECT_EQ(pread(fd, &version, 4, 0), 4);
            EXPECT_EQ(version, c.version) << "another process's header is not rewritten";
            fstat(fd, &st);
            EXPECT_EQ(st.st_size, off_t(c.size)) << "an existing object is not resized";
            close(fd);
            QOVDebugShare::Detach();
        } else {
            EXPECT_EQ(QOVDebugShare::Write(1, 1, "f", 1, "x"), 0);
        }
    }
    QOVDebugShare::SetNameForTesting(nullptr);
}

TEST(QOVMemory, SecondRequestSharesTheMappingUntilLastFree) {
    const std::string name = TestRing::UniqueName("mem");
    // The size is both input and output: 5000 bytes are rounded up to two 4096-byte pages, and
    // 8192 is reported back.
    size_t size = 5000;
    bool created = false;
    void* a = QOVMemory::AllocateShared(&size, name.c_str(), &created);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(created);
    EXPECT_EQ(size, 8192u);
    std::memset(a, 0x5a, 8192);

    size_t again = 100;
    void* b = QOVMemory::AllocateShared(&again, name.c_str(), &created);
    EXPECT_EQ(b, a);
    EXPECT_FALSE(created);
    // A request for 100 bytes reports the size of the mapping that already exists, not its own
    // size rounded up.
    EXPECT_EQ(again, 8192u);

    QOVMemory::FreeShared(a);
    EXPECT_EQ(static_cast<unsigned char*>(a)[8191], 0x5a) << "first free keeps the mapping";
    QOVMemory::FreeShared(a);
    // Released: a new request maps the object afresh; its bytes survived.
    size_t third = 8192;
    void* c = QOVMemory::AllocateShared(&third, name.c_str(), &created);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(created);
    EXPECT_EQ(static_cast<unsigned char*>(c)[100], 0x5a);
    QOVMemory::FreeShared(c);
    // FreeShared releases the mapping but leaves the named object behind, as the third request
    // showed, so the test removes it itself.
    shm_unlink(("/" + name).c_str());
}

TEST(QOVMemory, BadRequestsAreLoggedAndRefused) {
    TestRing ring;
    ASSERT_TRUE(ring.attached());
    // Group 0 is off in a new ring, so without this the refusals would leave no message to find.
    ring.SetGroup(0, 1);
    size_t size = 4096;
    size_t zero = 0;
    EXPECT_EQ(QOVMemory::AllocateShared(nullptr, "x"), nullptr);
    EXPECT_EQ(QOVMemory::AllocateShared(&zero, "x"), nullptr);
    EXPECT_EQ(QOVMemory::AllocateShared(&size, nullptr), nullptr);
    EXPECT_EQ(QOVMemory::AllocateShared(&size, ""), nullptr);
    // The name with a slash produces the "CreateFileMapping failed" message, and freeing the
    // address of a local variable, which was not handed out by AllocateShared, produces "memory
    // not found". Each of the six calls must log its text exactly once.
    EXPECT_EQ(QOVMemory::AllocateShared(&size, "bad/name"), nullptr);
    int local = 0;
    QOVMemory::FreeShared(&local);
    for (const char* text : {"size is NULL", "size is 0", "share name is NULL", "share name is empty",
                             "CreateFileMapping failed", "memory not found"}) {
        EXPECT_EQ(ring.Find(text).size(), 1u) << text;
    }
}

TEST(QOVDebugShare, TimeInMicrosecondsOfTheMonotonicClock) {
    // Taking the reading between two others of the same clock allows exact bounds with no guessed
    // tolerance.
    const int64_t before = QOVTime::GetCounter() / 1000;
    const int64_t us = QOVDebugShare::GetTimeMicroseconds();
    const int64_t after = QOVTime::GetCounter() / 1000;
    EXPECT_GE(us, before);
    EXPECT_LE(us, after);
}
