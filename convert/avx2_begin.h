// Opens the AVX2 part of a file of vector kernels (the converters', the
// codec libraries' repack): everything from here to the matching include of
// convert/avx2_end.h, lambdas too, is built for AVX2, by GCC's target
// pragma or by clang's attribute push that stands for it. Nothing built
// there runs unless the processor has AVX2. Include once a file, after its
// other headers and outside any namespace (it brings <immintrin.h>
// itself); no include guard, as each file opens and closes its own part.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#include <immintrin.h>
