// Opens the AVX-512 part of a kernel file, as convert/avx2_begin.h opens an
// AVX2 part: everything up to the matching include of convert/avx512_end.h
// is built for AVX-512 (F, BW, DQ, VL and VBMI, with AVX2 below them) and
// runs only where ConvertGetSimd answers kConvertSimdAvx512. AVX-512
// brings fused multiply-add, which the compiler would otherwise form from a
// product and a sum; the kernels must round each operation as the portable
// versions do, so contraction is off in the part. Include once a file,
// after its other headers; no include guard.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi"))), \
                             apply_to = function)
#pragma clang fp contract(off)
#else
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")
#pragma GCC optimize("fp-contract=off")
// GCC 12 takes the deliberately undefined first operand of its AVX-512
// intrinsics for an uninitialised variable once they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
