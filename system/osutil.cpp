/*
 * Answers disk-space and process-id queries through direct POSIX calls, keeping no state between
 * them.
 */
#include "system/osutil.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

bool QOVGetDiskSpace(const char* folder, double* freeSpace, double* totalSpace, int unit) {
    if (!folder || !folder[0]) return false;
    struct stat st {};
    if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    struct statvfs vfs {};
    if (statvfs(folder, &vfs) != 0) return false;
    const double divisor = unit == 0 ? 1.0 : unit == 1 ? 1024.0 : unit == 2 ? 1048576.0 : 1073741824.0;
    // statvfs counts blocks in units of f_frsize, not f_bsize: 1000 blocks of 4096 bytes with unit
    // 1 give 4000.
    const double blockSize = double(vfs.f_frsize);
    if (freeSpace) *freeSpace = double(vfs.f_bavail) * blockSize / divisor;
    if (totalSpace) *totalSpace = double(vfs.f_blocks) * blockSize / divisor;
    return true;
}

int64_t QOVGetProcessId() { return int64_t(getpid()); }
