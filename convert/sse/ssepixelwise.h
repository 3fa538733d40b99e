// Which exported line converters convert each pixel on its own, with
// nothing carried from one pixel to the next and no row end of their own
// (unlike the 4:2:2 targets' pairs or "v210"'s six-pixel groups): for
// these, rows laid end to end are one longer line, and the frame drivers
// may hand them over as one.
#pragma once

#include "convert/sse/sseconv.h"

// True for such a converter, with the bytes of one source and one target
// pixel; false for every other function.
bool SseLineIsPixelwise(SseLineFn fn, int* sourceBytes, int* targetBytes);
