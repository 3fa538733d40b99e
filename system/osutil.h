// Small questions to the operating system, callable from any thread.
#pragma once

#include <cstdint>

// Free space available to the calling user and the volume's total size for
// the volume that holds folder, in bytes (unit 0), KiB (1), MiB (2) or GiB
// (any other unit). False, outputs untouched, when folder is not an existing
// folder or the system refuses.
bool QOVGetDiskSpace(const char* folder, double* freeSpace, double* totalSpace, int unit);

int64_t QOVGetProcessId();
