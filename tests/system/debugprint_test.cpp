/*
 * Checks the exact bytes QOVDebugPrint leaves on standard error: formatted text, cut to a fixed
 * length, stripped of trailing white space and closed by CR LF. Each expectation runs one call
 * inside CaptureStderr and compares the whole captured string.
 */
#include "system/debugprint.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Standard error redirected into a temporary file for the call.
template <typename F>
std::string CaptureStderr(F&& call) {
    std::FILE* file = std::tmpfile();
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(file), STDERR_FILENO);
    call();
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    // The duplicated descriptor shares its offset with the file, which now stands after the
    // captured text, so reading without a rewind would find nothing.
    std::rewind(file);
    char buffer[8192];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
}

}  // namespace

TEST(QOVDebugPrint, TrimsTrailingWhiteSpaceAndEndsWithCrLf) {
    EXPECT_EQ(CaptureStderr([] { QOVDebugPrint("value %d  \t\n", 5); }), "value 5\r\n");
    EXPECT_EQ(CaptureStderr([] { QOVDebugPrint(" \t\r\n"); }), "\r\n");
    EXPECT_EQ(CaptureStderr([] { QOVDebugPrint("%s", ""); }), "\r\n");
    EXPECT_EQ(CaptureStderr([] { QOVDebugPrint("  inner  space kept\tx"); }), "  inner  space kept\tx\r\n");
}

TEST(QOVDebugPrint, KeepsAtMost4093Characters) {
    const std::string text(5000, 'a');
    EXPECT_EQ(CaptureStderr([&] { QOVDebugPrint("%s", text.c_str()); }), std::string(4093, 'a') + "\r\n");
    // Trimming applies to what was kept.
    const std::string padded = std::string(4090, 'b') + std::string(10, ' ') + "c";
    // The 4093 characters kept are 4090 b's and three blanks; the blanks are then trimmed, and the
    // final c was already cut off.
    EXPECT_EQ(CaptureStderr([&] { QOVDebugPrint("%s", padded.c_str()); }), std::string(4090, 'b') + "\r\n");
}
