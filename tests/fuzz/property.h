#pragma once
// A property that fails aborts, so that libFuzzer keeps the input like any crash.

#include <cstdio>
#include <cstdlib>

#define QUILLON_REQUIRE(condition)                                                         \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                        \
    }                                                                                      \
  } while (false)
