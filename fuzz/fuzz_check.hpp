#pragma once

// What every fuzz target shares: a check that stops the run where a promise of the code under
// test is broken, and a stream that swallows the console lines the code writes.

#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace quorvane::fuzzing {

// A broken promise is a finding like any sanitizer report: the fuzzer keeps the input.
inline void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// Writes go nowhere: a stream without a buffer only sets its bad bit.
class null_stream : public std::ostream {
public:
    null_stream() : std::ostream(nullptr) {}
};

}  // namespace quorvane::fuzzing
