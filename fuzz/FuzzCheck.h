// Internal: the fuzz targets' check: a failed expectation names itself and aborts, which
// libFuzzer reports as a finding together with the input that caused it.
#ifndef FUZZ_FUZZ_CHECK_H
#define FUZZ_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(expr)                                                                       \
    do {                                                                                       \
        if (!(expr)) {                                                                         \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #expr, __FILE__, __LINE__); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

#endif
