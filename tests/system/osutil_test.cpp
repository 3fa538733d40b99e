/*
 * Checks QOVGetDiskSpace against statvfs for the same folders, then gives it paths it must refuse.
 * The outputs start at marker values, so one left unwritten on success, or changed on failure,
 * shows up in the comparison. Each folder is measured again for each unit, which keeps the two
 * readings close together.
 */
#include "system/osutil.h"
#include "tests/system/support/tempdir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

TEST(QOVGetDiskSpace, MatchesStatvfsInEveryUnit) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    struct Case {
        int unit;
        double size;
    };
    // Units 0 to 3 divide the byte count by 1024 to that power, so unit 2 divides by 1048576. The
    // -1 row expects the same divisor as unit 3.
    const Case cases[] = {{0, 1.0}, {1, 1024.0}, {2, 1048576.0}, {3, 1073741824.0}, {-1, 1073741824.0}};
    for (const char* folder : {dir.path().c_str(), "/dev/shm", "/"}) {
        for (const Case& c : cases) {
            struct statvfs vfs {};
            ASSERT_EQ(statvfs(folder, &vfs), 0);
            double freeSpace = -1, total = -1;
            ASSERT_TRUE(QOVGetDiskSpace(folder, &freeSpace, &total, c.unit)) << folder;
            // Free space is what an unprivileged user may use, not the root reserve.
            const double expectedFree = double(vfs.f_bavail) * double(vfs.f_frsize) / c.size;
            const double expectedTotal = double(vfs.f_blocks) * double(vfs.f_frsize) / c.size;
            // The folder's own file system may change between the two calls.
            EXPECT_NEAR(freeSpace, expectedFree, 64.0 * 1048576.0 / c.size) << folder << " unit " << c.unit;
            EXPECT_DOUBLE_EQ(total, expectedTotal) << folder << " unit " << c.unit;
        }
    }
}

TEST(QOVGetDiskSpace, RefusesWhatIsNotAnExistingFolder) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string file = dir.File("plain");
    // The path must exist, so that only its being no folder can cause the refusal.
    close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    for (const std::string& path : {dir.File("missing"), file, std::string()}) {
        double freeSpace = 7.0, total = 8.0;
        EXPECT_FALSE(QOVGetDiskSpace(path.c_str(), &freeSpace, &total, 2)) << path;
        EXPECT_EQ(freeSpace, 7.0) << "outputs are left as they were";
        EXPECT_EQ(total, 8.0);
    }
    EXPECT_FALSE(QOVGetDiskSpace(nullptr, nullptr, nullptr, 0));
}
