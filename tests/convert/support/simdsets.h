// The instruction sets of the row kernels that the tests compare: every one
// this processor has, the portable one first.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "convert/convertrun.h"

// The sets available here; says in the test's output which they are, so a
// run on a processor without AVX-512 shows what it left unchecked.
inline std::vector<ConvertSimd> SimdSetsHere() {
    std::vector<ConvertSimd> sets;
    std::string names;
    for (int s = kConvertSimdNone; s <= ConvertBestSimd(); ++s) {
        sets.push_back(ConvertSimd(s));
        names += std::string(names.empty() ? "" : ", ") + ConvertSimdName(ConvertSimd(s));
    }
    std::printf("[ kernels  ] %s\n", names.c_str());
    return sets;
}

// Back to the best set, as a program starts.
inline void RestoreBestSimd() {
    ConvertSetSimd(ConvertBestSimd());
}

// Every set, for suites that run once per set: a set this processor lacks
// is skipped (SelectSimdOrSkip) rather than run again on a lower one.
inline const ConvertSimd kEverySimd[] = {kConvertSimdNone, kConvertSimdAvx2, kConvertSimdAvx512};
// A test name part for a set: Portable, Avx2, Avx512.
inline std::string SimdTestName(ConvertSimd simd) {
    return simd == kConvertSimdNone ? "Portable" : simd == kConvertSimdAvx2 ? "Avx2" : "Avx512";
}
// Answers whether the set could be selected.
inline bool SelectSimd(ConvertSimd simd) {
    return ConvertSetSimd(simd) == simd;
}
