/*
 * Opens the file anew for each call, seeks and reads once, then cuts the buffer to what arrived,
 * so a failed seek gives no bytes.
 */
#include "tests/support/filerange.h"

#include <cstdio>

std::vector<uint8_t> ReadFileRange(const std::string& path, int64_t offset, int64_t size) {
    if (offset < 0 || size <= 0) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    size_t got = 0;
    if (fseeko(file, off_t(offset), SEEK_SET) == 0) got = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    bytes.resize(got);
    return bytes;
}
