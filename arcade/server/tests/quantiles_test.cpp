/*
 * Checks median_of and percentile_99_of on small and larger sample sets, each given in arbitrary
 * order. Every expected value is the sample at its rank once the set is sorted.
 */
#include "arcade/server/quantiles.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arcade {
namespace {

std::vector<std::int64_t> one_to(std::int64_t n, bool descending) {
    std::vector<std::int64_t> samples;
    // Builds 1..n, ascending or descending, so the same set can be given in either order.
    for (std::int64_t i = 1; i <= n; ++i) samples.push_back(descending ? n + 1 - i : i);
    return samples;
}

// Each quantile is a sample of the set, at rank n / 2 or n * 99 / 100 in ascending order,
// whatever order the samples came in.
TEST(Quantiles, TakeTheSampleAtTheirRankInAscendingOrder) {
    struct quantile_case {
        std::string what;
        std::vector<std::int64_t> samples;
        std::int64_t median;
        std::int64_t percentile_99;
    };
    const quantile_case cases[] = {
        {"no samples", {}, 0, 0},
        {"one", {42}, 42, 42},
        {"two: the upper one for both", {9, 4}, 9, 9},
        {"three", {30, 10, 20}, 20, 30},
        {"four, two alike", {7, 3, 7, 1}, 7, 7},
        {"100 ascending: the 51st and the 100th", one_to(100, false), 51, 100},
        {"100 descending", one_to(100, true), 51, 100},
        {"101: rank 50 and rank 99", one_to(101, true), 51, 100},
        {"200: rank 100 and rank 198", one_to(200, true), 101, 199},
        {"a slow one among many alike", {5, 5, 5, 5, 5, 5, 5, 5, 5, 900}, 5, 900},
    };
    for (const quantile_case& c : cases) {
        // Each call gets the case's samples afresh in their original order, so the second call is
        // not handed whatever order the first call left. For 101 samples the ranks are 50 and 99,
        // which hold 51 and 100.
        std::vector<std::int64_t> samples = c.samples;
        EXPECT_EQ(median_of(samples), c.median) << c.what;
        samples = c.samples;
        EXPECT_EQ(percentile_99_of(samples), c.percentile_99) << c.what;
    }
}

}  // namespace
}  // namespace arcade
