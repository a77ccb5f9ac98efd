#pragma once

// The median and the 99th percentile of timed samples, taken alike by every report of the arcade
// and by the benchmarks that set their figures beside them. Each is one of the samples itself,
// never a value between two: of the n samples in ascending order (counted from 0), the one at
// rank n / 2 and the one at rank n * 99 / 100.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace arcade {

constexpr std::size_t median_rank(std::size_t samples) { return samples / 2; }
constexpr std::size_t percentile_99_rank(std::size_t samples) { return samples * 99 / 100; }

// The sample at `rank` (below samples.size()) in ascending order, found in place: the samples
// are left reordered. 0 without samples.
inline std::int64_t sample_at_rank(std::span<std::int64_t> samples, std::size_t rank) {
    if (samples.empty()) return 0;
    const auto at = samples.begin() + static_cast<std::ptrdiff_t>(rank);
    std::nth_element(samples.begin(), at, samples.end());
    return *at;
}

// Both reorder the samples, as sample_at_rank does.
inline std::int64_t median_of(std::span<std::int64_t> samples) {
    return sample_at_rank(samples, median_rank(samples.size()));
}
inline std::int64_t percentile_99_of(std::span<std::int64_t> samples) {
    return sample_at_rank(samples, percentile_99_rank(samples.size()));
}

}  // namespace arcade
