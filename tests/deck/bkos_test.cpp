/*
 * Tests the operating system layer of the deck code: file calls, threads, library loading, the
 * data folder, key names, frame durations and the clock. Most tests begin with FreshDeckStart,
 * then make a call and compare its answer, its output arguments and the newest log text. The log
 * is therefore part of the tested behaviour, and its texts are compared letter by letter. Some
 * tests change state that belongs to the whole process, such as the working directory, HOME or the
 * clock function, and put it back before they end.
 */
#include "deck/bklog.h"
#include "deck/bkos.h"
#include "tests/deck/support/deckstart.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// An empty log gives an empty string, so a test can compare with "" to show that nothing was
// logged.
std::string NewestLogText() {
    const std::vector<std::string> texts = LogTexts();
    return texts.empty() ? std::string() : texts.back();
}

// Finds the newest entry in two steps: the first LogGet is made only for its return value, which
// is taken as the index after the newest entry, and the second reads the code at the index before
// it.
uint32_t NewestLogCode() {
    uint32_t code = 0;
    const int next = LogGet(-1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    LogGet(next - 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, &code, nullptr, 0, nullptr);
    return code;
}

// A value that no real system error uses, so an errno still holding it shows that nothing has set
// errno since.
constexpr int kSentinelErrno = 12345;

}  // namespace

// Each case makes one call with an unusable handle and checks three things besides the answer:
// errno, the caller's counter and the log.
TEST(DeckOsLayer, InvalidHandleIsRefusedWithoutSystemCall) {
    FreshDeckStart();
    struct Case {
        const char* what;
        std::function<int64_t()> call;
        int64_t answer;
        const char* trace;  // null: nothing logged
    };
    char byte = 0;
    // The read and write cases get this counter, and it has to keep its 77: a refused call must
    // not even set it to 0.
    uint32_t done = 77;
    int32_t high = 0;
    // The third case has a usable handle, 0, but a count of 0xFFFFFFFF, and must be refused with
    // the same text as a bad handle. The exit code case folds two checks into one number: it adds
    // 100 when the caller's 5 was overwritten, so only an untouched 5 can give 0.
    const Case cases[] = {
        {"write", [&] { return bkOSWriteFile(-1, &byte, 1, &done, nullptr); }, 0, "bkOSWriteFile(INVALID_HANDLE_VALUE) "},
        {"read", [&] { return bkOSReadFile(-1, &byte, 1, &done, nullptr); }, 0, "bkOSReadFile(INVALID_HANDLE_VALUE) "},
        {"read of count -1", [&] { return bkOSReadFile(0, &byte, 0xFFFFFFFFu, &done, nullptr); }, 0,
         "bkOSReadFile(INVALID_HANDLE_VALUE) "},
        {"close", [&] { return bkOSCloseFile(-1); }, 0, nullptr},
        {"size", [&] { return int64_t(bkOSGetFileSize(-1, nullptr)); }, 0, nullptr},
        {"seek", [&] { return int64_t(int32_t(bkOSSetFilePointer(-1, 0, &high, kBkFileBegin))); }, -1, nullptr},
        {"exit code", [&] { uint32_t c = 5; return int64_t(bkThreadExitCode(-1, &c, "t")) + (c == 5 ? 0 : 100); }, 0,
         nullptr},
        {"terminate", [&] { return int64_t(bkThreadTerminate(-1, 0, "t")); }, 0, nullptr},
    };
    bkTrace("settles the log's first-use work (settings, time zone) before errno is watched");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a case that should log nothing would find the text of the case before it.
        LogControl(kLogClear, nullptr, 0);
        errno = kSentinelErrno;
        EXPECT_EQ(c.call(), c.answer);
        EXPECT_EQ(errno, kSentinelErrno) << "a system call was made";
        EXPECT_EQ(done, 77u);
        EXPECT_EQ(NewestLogText(), c.trace ? c.trace : "");
    }
}

// Runs through a failed open, a failed write and a failed close. Each must log the call's name,
// its arguments and the system error, in hex and in decimal.
TEST(DeckOsLayer, FailuresAreReportedInTextsNamingTheCall) {
    const std::string folder = FreshDeckStart();
    const std::string missing = folder + "no/such/file";
    EXPECT_EQ(bkOSCreateFile(missing.c_str(), kBkGenericRead, kBkShareRead, nullptr, kBkOpenExisting, 0, -1), -1);
    // The four hex words are access, sharing, creation mode and flags, in argument order; the null
    // pointer and the closing -1 do not show up. Error 2 is ENOENT.
    EXPECT_EQ(NewestLogText(), "bkOSCreateFile(" + missing + ",0x80000000,0x00000001,0x00000003,0x00000000)-FAIL=0x00000002(2) ");

    // A write on a descriptor opened for reading fails with EBADF.
    const int fd = open("/proc/self/exe", O_RDONLY);
    ASSERT_GE(fd, 0);
    uint32_t done = 0;
    EXPECT_EQ(bkOSWriteFile(fd, "x", 1, &done, nullptr), 0);
    char expected[128];
    std::snprintf(expected, sizeof expected, "ERROR(bkFile): bkOSWriteFile(%d 1)-FAIL=0x00000009(9) ", fd);
    EXPECT_EQ(NewestLogText(), expected);
    EXPECT_EQ(NewestLogCode(), kBkError);
    // Closes the descriptor behind the layer's back, so the next call works on a stale number and
    // fails with EBADF, 9. Nothing may open a file between the two, as the system hands out the
    // lowest free number and the second close would then succeed.
    close(fd);
    EXPECT_EQ(bkOSCloseFile(fd), 0);
    std::snprintf(expected, sizeof expected, "bkOSCloseFile(%d)-FAIL=0x00000009(9) ", fd);
    EXPECT_EQ(NewestLogText(), expected);
}

// A stack of 1 byte makes the creation fail for real. The answer is -1, yet the id is set to 1.
// The remaining errors are hard to provoke, so only their texts are checked, directly through
// bkThreadErrorText.
TEST(DeckOsLayer, ThreadCreationErrorsAnswerMinusOneWithTheirText) {
    FreshDeckStart();
    unsigned id = 0;
    const BkHandle handle = bkThread(nullptr, 1, [](void*) -> unsigned { return 0; }, nullptr, 0, &id, "tiny");
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(NewestLogText(), "ERROR(bkThread): \nCreate Thread Error - Invalid Argument or stack size");

    // EPERM stands for an error without a text of its own and gets the general one.
    const struct {
        int error;
        const char* text;
    } texts[] = {
        {EAGAIN, "\nCreate Thread Error - Too many threads"},
        {ENOMEM, "\nCreate Thread Error - ENOMEM"},
        {EACCES, "\nCreate Thread Error - Insufficentt resources"},
        {EINVAL, "\nCreate Thread Error - Invalid Argument or stack size"},
        {EPERM, "\nCreate Thread Error - Unknown Error"},
    };
    for (const auto& t : texts) {
        EXPECT_STREQ(bkThreadErrorText(t.error), t.text);
    }
}

// Follows one sleeping thread through its life: still active, refused termination, stop request,
// join, exit code, close. A second thread then ends itself from inside.
TEST(DeckOsLayer, ThreadsStopOnRequestAndAreNeverKilled) {
    FreshDeckStart();
    // Static, so the entry can use it without a capture and still convert to a plain function
    // pointer. The reset below is needed because the value survives when the test is repeated in
    // one process.
    static std::atomic<int> s_woke{0};
    s_woke = 0;
    const auto entry = [](void*) -> unsigned {
        // A nonzero answer means that a stop request ended the sleep. The thread then returns 42,
        // while a sleep that ran its full minute would return 7.
        const int stopped = bkThreadSleep(60000);
        s_woke = 1;
        return stopped ? 42u : 7u;
    };
    const BkHandle handle = bkThread(nullptr, 0, entry, nullptr, 0, nullptr, "sleeper");
    ASSERT_NE(handle, -1);
    uint32_t code = 0;
    EXPECT_EQ(bkThreadExitCode(handle, &code, "sleeper"), 1);
    EXPECT_EQ(code, kBkStillActive);

    EXPECT_EQ(bkThreadTerminate(handle, 1, "sleeper"), 0);
    EXPECT_NE(NewestLogText().find("bkThreadTerminate(sleeper) refused"), std::string::npos);
    EXPECT_EQ(NewestLogCode(), kBkError);
    // A join that runs out of time answers 0. Together with s_woke still being 0 this shows that
    // the refused termination neither ended nor woke the thread.
    EXPECT_EQ(bkThreadJoin(handle, 50), 0) << "the thread went on sleeping";
    EXPECT_EQ(s_woke.load(), 0);

    const uint64_t asked = bkTimeMs();
    EXPECT_EQ(bkThreadRequestStop(handle), 1);
    ASSERT_EQ(bkThreadJoin(handle, 5000), 1);
    // The sleep was set to 60,000 ms, so an end within 1,000 ms can only come from the stop
    // request.
    EXPECT_LT(bkTimeMs() - asked, 1000u);
    EXPECT_EQ(bkThreadExitCode(handle, &code, "sleeper"), 1);
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(bkThreadTerminate(handle, 1, "sleeper"), 42) << "a finished thread answers its exit code";
    EXPECT_EQ(bkThreadClose(handle, "sleeper"), 1);

    // The entry has no return statement, so the 9 checked below has to come from bkThreadExit.
    const BkHandle leaving = bkThread(nullptr, 0, [](void*) -> unsigned { bkThreadExit(9); }, nullptr, 0, nullptr, "x");
    ASSERT_EQ(bkThreadJoin(leaving, 5000), 1);
    EXPECT_EQ(bkThreadExitCode(leaving, &code, "x"), 1);
    EXPECT_EQ(code, 9u);
    bkThreadClose(leaving, "x");
}

// Places a real, loadable library in the working directory, so that a refusal cannot be put down
// to a missing or broken file.
TEST(DeckOsLayer, LibrariesLoadByAbsolutePathOnly) {
    const std::string folder = FreshDeckStart();
    fs::create_directories(folder);
    // A loadable decoy in the working directory, under the name asked for.
    Dl_info info{};
    // The typed pointer selects the double version of cos. dladdr then names the shared library
    // that holds it, which gives a file known to load on this machine.
    double (*cosine)(double) = &::cos;
    ASSERT_NE(dladdr(reinterpret_cast<void*>(cosine), &info), 0);
    const std::string real = info.dli_fname;
    ASSERT_EQ(real[0], '/');
    const std::string decoy = folder + "libdecoy.so";
    fs::copy_file(real, decoy, fs::copy_options::overwrite_existing);

    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The working directory belongs to the whole process. Up to the change back only EXPECT checks
    // are used, so a failed one still reaches the restoring call.
    ASSERT_EQ(chdir(folder.c_str()), 0);
    void* direct = dlopen("./libdecoy.so", RTLD_NOW);
    EXPECT_NE(direct, nullptr) << "the decoy would load if asked by a relative name";
    EXPECT_EQ(bkLoadLibrary("libdecoy.so", 0), nullptr);
    EXPECT_EQ(bkLoadLibrary("./libdecoy.so", 0), nullptr);
    EXPECT_EQ(NewestLogText(), "bkLoadLibrary(./libdecoy.so) refused: not an absolute path ");
    void* absolute = bkLoadLibrary(decoy.c_str(), 0);
    EXPECT_NE(absolute, nullptr);
    EXPECT_EQ(bkGetProcAddress(absolute, "no_such_entry_here"), nullptr);
    // Either handle can be null here, since a failed EXPECT does not stop the test.
    if (direct) dlclose(direct);
    if (absolute) dlclose(absolute);
    ASSERT_EQ(chdir(previous), 0);
}

// Only clip.MXF is on disk. The names with "-2" and "-V1" added still answer 1 because the clip
// itself is there, while clip.mov-2 answers 0 as there is no clip.mov. A folder counts as
// existing, and an empty or null name is refused without touching errno.
TEST(DeckOsLayer, FileExistsTakesClipSideFilesForTheClip) {
    const std::string folder = FreshDeckStart();
    fs::create_directories(folder);
    WriteFileText(folder + "clip.MXF", "x");
    EXPECT_EQ(bkOSFileExists((folder + "clip.MXF-2").c_str()), 1);
    EXPECT_EQ(bkOSFileExists((folder + "clip.MXF-V1").c_str()), 1);
    EXPECT_EQ(bkOSFileExists((folder + "clip.MXF").c_str()), 1);
    EXPECT_EQ(bkOSFileExists((folder + "clip.mov-2").c_str()), 0);
    EXPECT_EQ(bkOSFileExists(folder.c_str()), 1);
    errno = kSentinelErrno;
    EXPECT_EQ(bkOSFileExists(""), 0);
    EXPECT_EQ(bkOSFileExists(nullptr), 0);
    EXPECT_EQ(errno, kSentinelErrno);
}

// bkOSSetReadOnly answers 1 when it changed something and 0 when the file was already as asked.
// Only the low byte counts: 0x101 asks for read-only, 0x100 asks to clear it. A folder reports
// itself as protected.
TEST(DeckOsLayer, ReadOnlyAndProtection) {
    const std::string folder = FreshDeckStart();
    fs::create_directories(folder);
    const std::string file = folder + "f.txt";
    WriteFileText(file, "x");
    EXPECT_EQ(bkOSIsProtected(folder.c_str()), 1);
    EXPECT_EQ(bkOSIsProtected(file.c_str()), 0);
    EXPECT_EQ(bkOSSetReadOnly(file.c_str(), 0), 0) << "not protected: nothing to clear";
    EXPECT_EQ(bkOSSetReadOnly(file.c_str(), 1), 1);
    EXPECT_EQ(bkOSIsProtected(file.c_str()), 1);
    EXPECT_EQ(bkOSSetReadOnly(file.c_str(), 0x101), 0) << "already protected";
    EXPECT_EQ(bkOSSetReadOnly(file.c_str(), 0x100), 1) << "only the low byte asks for read-only";
    EXPECT_EQ(bkOSIsProtected(file.c_str()), 0);
}

TEST(DeckOsLayer, DataFolderIsTheUsersGenericDataFolder) {
    const std::string expected = FreshDeckStart();
    char folder[PATH_MAX];
    EXPECT_EQ(bkOSDataFolder(folder, sizeof folder, 0), 0);
    EXPECT_EQ(folder, expected);
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_EQ(bkOSDataFolder(folder, sizeof folder, 1), 0);
    EXPECT_EQ(folder, expected) << "per user and common are one folder";

    char tiny[8] = "keep";
    // Eight bytes cannot hold the path. The call fails and leaves an empty string instead of the
    // old "keep" or a cut path.
    EXPECT_EQ(bkOSDataFolder(tiny, sizeof tiny, 0), -1);
    EXPECT_STREQ(tiny, "");

    // Without XDG_DATA_HOME the folder is below $HOME.
    const std::string home = fs::path(expected).parent_path().parent_path().string() + "/home";
    // The value is copied into a string before setenv runs, because the pointer from getenv may no
    // longer be valid afterwards.
    const char* savedHome = std::getenv("HOME");
    const std::string saved = savedHome ? savedHome : "";
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(bkOSDataFolder(folder, sizeof folder, 0), 0);
    EXPECT_EQ(std::string(folder), home + "/.local/share/Brennock/");
    setenv("HOME", saved.c_str(), 1);
}

TEST(DeckOsLayer, KeyNumbers) {
    const struct {
        const char* path;
        int number;
        const char* component;
        const char* result;
    } cases[] = {
        {"BQW\\External", 3, nullptr, "BQW\\External3"},
        {"BQW\\Control", 0, nullptr, "BQW\\Control0"},
        {"BQW\\Internal", -12, "Dir", "BQW\\Internal-12\\Dir"},
    };
    for (const auto& c : cases) {
        char path[64];
        std::strcpy(path, c.path);
        EXPECT_EQ(bkAppendKeyNumber(path, sizeof path, c.number, c.component), 0);
        EXPECT_STREQ(path, c.result);
    }
    // The text takes 12 characters and its end mark, 13 of the 14 bytes. Adding "10" needs 15, so
    // the call must fail and leave the path as it was; a single digit would still have fitted.
    char small[14] = "BQW\\External";
    EXPECT_EQ(bkAppendKeyNumber(small, sizeof small, 10, nullptr), -1);
    EXPECT_STREQ(small, "BQW\\External");
}

// The function remembers its last duration, and code 0 asks for it again. The cases therefore
// depend on call order, and each one is checked twice, once by its code and once through the
// memory.
TEST(DeckOsLayer, FrameDurations) {
    const struct {
        uint32_t code;
        uint32_t us;
    } cases[] = {
        {0x1380B217, 41708}, {0x2380B218, 41667}, {0x11A04219, 40000}, {0x1120421D, 33367}, {0xF0000000, 33367},
        {0x1310B21E, 33333}, {0x2210903B, 16683}, {0x2210903C, 16667}, {0x00000032, 40000}, {0x00000077, 33367},
        {0x00000048, 41667}, {0x00000047, 41708},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bkFrameDurationUs(c.code), c.us) << std::hex << c.code;
        EXPECT_EQ(bkFrameDurationUs(0), c.us) << "kept as the last duration";
    }
    // Sets the remembered duration to 16683, since the table's last row has left it at 41708.
    bkFrameDurationUs(0x2210903B);
    EXPECT_EQ(bkFrameDurationUs(0x000001FF), 16683u) << "an unknown rate answers the last duration";
    // Milliseconds are cut, not rounded: 41708 us gives 41, where rounding would give 42.
    EXPECT_EQ(bkFrameDurationMs(0x1380B217), 41u);
}

namespace {

uint64_t s_fakeNow = 0;
uint64_t FakeClock() { return s_fakeNow; }

}  // namespace

// Starts the fake clock at 4294957296, 10,000 ms before 32 bits run out, and moves it on by
// 20,000. The result must be 4294977296, where a 32-bit count would show 10000. The log times must
// also lie 20,000 ms apart, so the two traces have to be the first and the newest entries.
TEST(DeckOsLayer, ClockKeepsCountingPast32BitsOfMilliseconds) {
    FreshDeckStart();
    s_fakeNow = (uint64_t(1) << 32) - 10000;
    bkSetClockFunction(FakeClock);
    EXPECT_EQ(bkClockMs(), s_fakeNow);
    bkTrace("before the 32-bit turn");
    s_fakeNow += 20000;
    bkTrace("after the 32-bit turn");
    EXPECT_EQ(bkClockMs(), (uint64_t(1) << 32) + 10000);
    EXPECT_EQ(LogNewestEntryMs() - LogFirstMessageMs(), 20000u);
    // Puts the real clock back, as a function set here would stay in use for later tests.
    bkSetClockFunction(nullptr);
    // 2^40 ms is about 34.8 years, so a clock counting from 1970 would fail here.
    EXPECT_LT(bkClockMs(), uint64_t(1) << 40);
}
