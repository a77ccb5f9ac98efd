#pragma once

#include <array>
#include <cstdint>

namespace quorvane {

// The headings, going up modulo 256 from `lo` to `hi`, that a displayed outline direction
// stands for.
struct heading_interval {
    std::uint8_t lo = 253;
    std::uint8_t hi = 3;
    bool operator==(const heading_interval&) const = default;
};

// One displayed ship direction (outline vector units) and the headings it stands for.
struct heading_row {
    std::int16_t dx = 0;
    std::int16_t dy = 0;
    std::uint16_t lo = 0;
    std::uint16_t hi = 0;
};

inline constexpr std::size_t heading_rows = 64;

namespace detail {

// The outline's long component for the 17 steps of a quarter turn, largest first.
inline constexpr std::array<std::int16_t, 17> outline_reach = {
    1536, 1528, 1504, 1472, 1416, 1360, 1280, 1192, 1088, 976, 856, 720, 584, 440, 296, 152, 0};

constexpr std::array<heading_row, heading_rows> make_heading_table() {
    const auto& a = outline_reach;
    std::array<heading_row, heading_rows> rows{};
    auto row = [](int dx, int dy, int lo, int hi) {
        return heading_row{static_cast<std::int16_t>(dx), static_cast<std::int16_t>(dy),
                           static_cast<std::uint16_t>(lo), static_cast<std::uint16_t>(hi)};
    };
    // The axis directions stand for wider intervals towards 0 and 128, single headings at
    // 64 and 192; every other direction for four headings.
    rows[0] = row(1536, 0, 253, 3);
    rows[16] = row(0, 1536, 64, 64);
    rows[32] = row(-1536, 0, 125, 131);
    rows[48] = row(0, -1536, 192, 192);
    for (int j = 1; j < 16; ++j) {
        const int near = a[static_cast<std::size_t>(j)];
        const int far = a[static_cast<std::size_t>(16 - j)];
        int r = j;
        rows[static_cast<std::size_t>(r)] = row(near, far, 4 * r, 4 * r + 3);
        r = 16 + j;
        rows[static_cast<std::size_t>(r)] = row(-far, near, 4 * r - 3, 4 * r);
        r = 32 + j;
        rows[static_cast<std::size_t>(r)] = row(-near, -far, 4 * r, 4 * r + 3);
        r = 48 + j;
        rows[static_cast<std::size_t>(r)] = row(far, -near, 4 * r - 3, 4 * r);
    }
    return rows;
}

}  // namespace detail

// Row 16*q + j: quadrant q, step j of the quarter turn.
inline constexpr std::array<heading_row, heading_rows> heading_table = detail::make_heading_table();

// The interval of the row whose direction is exactly (dx, dy); (253, 3), the interval around
// heading 0, for a direction that is not in the table.
heading_interval heading_range(std::int32_t dx, std::int32_t dy);

}  // namespace quorvane
