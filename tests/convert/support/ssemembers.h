// The line converters of the exported converter library, described once
// for the tests that run all of them: source layout, target and matrix.
#pragma once

#include <cstdint>
#include <vector>

#include "convert/imageconvlayouts.h"
#include "convert/sse/sseconv.h"

enum class SseTarget { kRgb, k2vuy, kV210 };

struct SseMember {
    const char* name;
    SseLineFn fn;
    RgbLayout from;
    SseTarget target;
    RgbLayout to;  // kRgb targets
    bool bt709;
};

const std::vector<SseMember>& SseLineMembers();

// Bytes a member reads and writes for count pixels: whole pairs for "2vuy",
// whole six-pixel groups for "v210".
int64_t SseSourceBytes(const SseMember& m, int count);
int64_t SseTargetBytes(const SseMember& m, int count);
