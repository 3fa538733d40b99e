// The dispatch table of the exported converter library: row n serves the
// pair of FourCCs it names, for the pictures its matrix names.
#include "convert/sse/sseconv.h"
#include "streams/values/fourcc.h"

namespace {

// The array reference takes exactly four characters and the closing null, so a literal of another
// length does not compile. The first character goes in the highest byte: "2vuy" becomes
// 0x32767579.
constexpr uint32_t F(const char (&text)[5]) {
    return StreamsFourccCode(text);
}

// The source code comes before the target here, while the converters themselves take the
// destination first. Both codes have the same type, so swapping them would still compile and file
// the converter under the reverse conversion.
constexpr sseConvEntry Row(SseLineFn fn, const char (&source)[5], const char (&target)[5], SseMatrix matrix) {
    return {fn, F(source), F(target), matrix};
}

// k601 and k709 mark conversions between RGB and YCbCr, whose result depends on the matrix. kAny
// marks those that use none: RGB reordering or repacking, and "2vuy" to "v210", which only widens
// samples that are already YCbCr.
constexpr SseMatrix k601 = kSseMatrix601, k709 = kSseMatrix709, kAny = kSseMatrixAny;

}  // namespace

// A pair of codes alone does not identify a row: rows 7 and 8 both turn "2vuy" into "BGRA" and
// differ only in matrix, so a search has to compare that too. The "R10k" rows use the big-endian
// DPX converters. The initialisers fill all 62 places; one more would not compile, while one fewer
// would leave a last row with a null converter, zero codes and a matrix that reads as
// kSseMatrix601. The extern declaration in sseconv.h gives this const array external linkage, so
// that include has to stay.
const sseConvEntry kSseConvTable[kSseConvEntryCount] = {
    Row(SSE_BGRA8_To_ARGB8, "BGRA", "ARGB", kAny),
    Row(SSE_BGRA8_To_RGBA8, "BGRA", "RGBA", kAny),
    Row(SSE_ARGB8_To_BGRA8, "ARGB", "BGRA", kAny),
    Row(SSE_ARGB8_To_RGBA8, "ARGB", "RGBA", kAny),
    Row(SSE_RGBA8_To_BGRA8, "RGBA", "BGRA", kAny),
    Row(SSE_RGBA8_To_ARGB8, "RGBA", "ARGB", kAny),
    Row(SSE_CbYCrY8_To_v210, "2vuy", "v210", kAny),
    Row(SSE_CbYCrY8_601_To_BGRA8, "2vuy", "BGRA", k601),
    Row(SSE_CbYCrY8_709_To_BGRA8, "2vuy", "BGRA", k709),
    Row(SSE_v210_601_To_BGRA8, "v210", "BGRA", k601),
    Row(SSE_v210_709_To_BGRA8, "v210", "BGRA", k709),
    Row(SSE_v210_601_To_RGBA8, "v210", "RGBA", k601),
    Row(SSE_v210_709_To_RGBA8, "v210", "RGBA", k709),
    Row(SSE_v210_601_To_ARGB8, "v210", "ARGB", k601),
    Row(SSE_v210_709_To_ARGB8, "v210", "ARGB", k709),
    Row(SSE_BGRA8_To_CbYCrY8_601, "BGRA", "2vuy", k601),
    Row(SSE_BGRA8_To_CbYCrY8_709, "BGRA", "2vuy", k709),
    Row(SSE_ARGB8_To_CbYCrY8_601, "ARGB", "2vuy", k601),
    Row(SSE_ARGB8_To_CbYCrY8_709, "ARGB", "2vuy", k709),
    Row(SSE_RGBA8_To_CbYCrY8_601, "RGBA", "2vuy", k601),
    Row(SSE_RGBA8_To_CbYCrY8_709, "RGBA", "2vuy", k709),
    Row(SSE_BGRA8_To_v210_601, "BGRA", "v210", k601),
    Row(SSE_BGRA8_To_v210_709, "BGRA", "v210", k709),
    Row(SSE_ARGB8_To_v210_601, "ARGB", "v210", k601),
    Row(SSE_ARGB8_To_v210_709, "ARGB", "v210", k709),
    Row(SSE_RGBA8_To_v210_601, "RGBA", "v210", k601),
    Row(SSE_RGBA8_To_v210_709, "RGBA", "v210", k709),
    Row(SSE_BGRA8_To_DPX_BE, "BGRA", "R10k", kAny),
    Row(SSE_ARGB8_To_DPX_BE, "ARGB", "R10k", kAny),
    Row(SSE_RGBA8_To_DPX_BE, "RGBA", "R10k", kAny),
    Row(SSE_B64A_To_v210_601, "B64A", "v210", k601),
    Row(SSE_B64A_To_v210_709, "B64A", "v210", k709),
    Row(SSE_A64B_To_v210_601, "A64B", "v210", k601),
    Row(SSE_A64B_To_v210_709, "A64B", "v210", k709),
    Row(SSE_B64A_To_CbYCrY8_601, "B64A", "2vuy", k601),
    Row(SSE_B64A_To_CbYCrY8_709, "B64A", "2vuy", k709),
    Row(SSE_A64B_To_CbYCrY8_601, "A64B", "2vuy", k601),
    Row(SSE_A64B_To_CbYCrY8_709, "A64B", "2vuy", k709),
    Row(SSE_B64A_To_DPX_BE, "B64A", "R10k", kAny),
    Row(SSE_A64B_To_DPX_BE, "A64B", "R10k", kAny),
    Row(SSE_B64A_To_ARGB8, "B64A", "ARGB", kAny),
    Row(SSE_B64A_To_RGBA8, "B64A", "RGBA", kAny),
    Row(SSE_B64A_To_BGRA8, "B64A", "BGRA", kAny),
    Row(SSE_A64B_To_ARGB8, "A64B", "ARGB", kAny),
    Row(SSE_A64B_To_RGBA8, "A64B", "RGBA", kAny),
    Row(SSE_A64B_To_BGRA8, "A64B", "BGRA", kAny),
    Row(SSE_BGRF_To_v210_601, "BGRF", "v210", k601),
    Row(SSE_BGRF_To_v210_709, "BGRF", "v210", k709),
    Row(SSE_FRGB_To_v210_601, "FRGB", "v210", k601),
    Row(SSE_FRGB_To_v210_709, "FRGB", "v210", k709),
    Row(SSE_BGRF_To_CbYCrY8_601, "BGRF", "2vuy", k601),
    Row(SSE_BGRF_To_CbYCrY8_709, "BGRF", "2vuy", k709),
    Row(SSE_FRGB_To_CbYCrY8_601, "FRGB", "2vuy", k601),
    Row(SSE_FRGB_To_CbYCrY8_709, "FRGB", "2vuy", k709),
    Row(SSE_BGRF_To_DPX_BE, "BGRF", "R10k", kAny),
    Row(SSE_FRGB_To_DPX_BE, "FRGB", "R10k", kAny),
    Row(SSE_BGRF_To_ARGB8, "BGRF", "ARGB", kAny),
    Row(SSE_BGRF_To_RGBA8, "BGRF", "RGBA", kAny),
    Row(SSE_BGRF_To_BGRA8, "BGRF", "BGRA", kAny),
    Row(SSE_FRGB_To_ARGB8, "FRGB", "ARGB", kAny),
    Row(SSE_FRGB_To_RGBA8, "FRGB", "RGBA", kAny),
    Row(SSE_FRGB_To_BGRA8, "FRGB", "BGRA", kAny),
};
