/*
 * Finds the heading interval that a displayed ship direction stands for. The 64 rows of
 * heading_table are copied at compile time into an index sorted by (dx, dy). The index is checked
 * there for repeated directions and searched by binary search; a direction it lacks gives the
 * default interval.
 */
#include "model/heading_table.hpp"

#include <algorithm>

namespace quorvane {

namespace {

struct heading_key {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    auto operator<=>(const heading_key&) const = default;
};

struct heading_entry {
    heading_key key;
    heading_interval interval;
};

// The table's rows ordered by (dx, dy), for a binary search.
constexpr std::array<heading_entry, heading_rows> make_heading_index() {
    std::array<heading_entry, heading_rows> index{};
    for (std::size_t i = 0; i < heading_rows; ++i) {
        const heading_row& row = heading_table[i];
        index[i] = {{row.dx, row.dy},
                    {static_cast<std::uint8_t>(row.lo), static_cast<std::uint8_t>(row.hi)}};
    }
    std::sort(index.begin(), index.end(),
              [](const heading_entry& a, const heading_entry& b) { return a.key < b.key; });
    return index;
}

constexpr std::array<heading_entry, heading_rows> heading_index = make_heading_index();

// A repeated direction would let the lookup return only one of its intervals, so the build fails
// instead.
static_assert(std::adjacent_find(heading_index.begin(), heading_index.end(),
                                 [](const heading_entry& a, const heading_entry& b) {
                                     return a.key == b.key;
                                 }) == heading_index.end(),
              "every outline direction stands for one interval");

}  // namespace

heading_interval heading_range(std::int32_t dx, std::int32_t dy) {
    const heading_key key{dx, dy};
    const auto found = std::lower_bound(
        heading_index.begin(), heading_index.end(), key,
        [](const heading_entry& entry, const heading_key& k) { return entry.key < k; });
    // lower_bound stops at the first key not below (dx, dy); only an exact match counts, so a near
    // miss such as (1535, 0) gives the default (253, 3).
    if (found != heading_index.end() && found->key == key) return found->interval;
    return {};
}

}  // namespace quorvane
