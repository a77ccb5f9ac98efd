/*
 * Keeps, per axis, the set of (fine offset in the first sighting's pixel, whole velocity) pairs
 * that every sighting of a shot allows, as one velocity range per offset. Later sightings are
 * unwrapped to lie nearest the middle of what the axis expects, and each offset's range is clipped
 * to the velocities that carry it into the new pixel. The queries then read the ranges back:
 * bounds, fit tests, or one chosen motion, either a fitting guess or the middle pair. The start
 * functions must run first, and sightings must come in increasing frame counts.
 */
#include "extended/shot_sightings.hpp"

#include <algorithm>

namespace quorvane {

namespace {

// Rounds toward negative infinity, unlike `/`: floor_div(-7, 2) gives q = -3 with a nonzero
// remainder and mixed signs, so -4.
std::int32_t floor_div(std::int32_t a, std::int32_t b) {
    std::int32_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Rounds toward positive infinity through floor_div of the negated dividend: ceil_div(7, 2) =
// -floor_div(-7, 2) = 4.
std::int32_t ceil_div(std::int32_t a, std::int32_t b) { return -floor_div(-a, b); }

// a reduced into [-size / 2, size / 2).
std::int32_t wrap_difference(std::int32_t a, std::int32_t size) {
    // Shifting by half the size before `%` centres the result. With size 100, a = 70 gives (120 %
    // 100) - 50 = -30, and a = -50 gives -50.
    std::int32_t r = (a + size / 2) % size;
    if (r < 0) r += size;
    return r - size / 2;
}

// The middle of what the axis allows, relative to its origin, `frames` after the first
// sighting; 0 where it allows nothing.
std::int32_t middle_relative(const shot_axis& axis, std::int32_t frames) {
    std::int32_t low = 0;
    std::int32_t high = 0;
    bool any = false;
    // The span covers each offset with a non-empty range: positions run from k + lowest * frames
    // to k + highest * frames.
    for (std::int32_t k = 0; k < 8; ++k) {
        const auto i = static_cast<std::size_t>(k);
        if (axis.lowest[i] > axis.highest[i]) continue;
        const std::int32_t a = k + axis.lowest[i] * frames;
        const std::int32_t b = k + axis.highest[i] * frames;
        low = any ? std::min(low, a) : a;
        high = any ? std::max(high, b) : b;
        any = true;
    }
    // With no offset left, low and high are still 0, so this gives 0.
    return (low + high) / 2;
}

// The sighting's pixel corner relative to the origin, unwrapped to lie nearest what the axis
// expects.
std::int32_t relative_sighting(const shot_axis& axis, std::int32_t frames, std::int32_t at, std::int32_t size) {
    const std::int32_t expected = middle_relative(axis, frames);
    // Only the wrapped distance from the expectation is kept, so a shot that crossed the field
    // edge still gives a small unwrapped step.
    return expected + wrap_difference(at - axis.origin - expected, size);
}

struct axis_range {
    std::int32_t lowest = 0;
    std::int32_t highest = 0;
};

// The pixel covers relative..relative + 7, so k + v * frames must lie there. With frames = 1,
// relative = 16 and k = 3, that is v in [13, 20]. With frames = 2 it is [7, 10]. The result is
// intersected with the stored range and may come out empty.
axis_range narrowed(const shot_axis& axis, std::size_t k, std::int32_t relative, std::int32_t frames) {
    const auto offset = static_cast<std::int32_t>(k);
    return {std::max<std::int32_t>(axis.lowest[k], ceil_div(relative - offset, frames)),
            std::min<std::int32_t>(axis.highest[k], floor_div(relative + 7 - offset, frames))};
}

bool axis_fits(const shot_axis& axis, std::int32_t frames, std::int32_t at, std::int32_t size) {
    const std::int32_t relative = relative_sighting(axis, frames, at, size);
    for (std::size_t k = 0; k < 8; ++k) {
        const axis_range r = narrowed(axis, k, relative, frames);
        // One offset with a velocity left is enough for the sighting to fit.
        if (r.lowest <= r.highest) return true;
    }
    return false;
}

void narrow_axis(shot_axis& axis, std::int32_t frames, std::int32_t at, std::int32_t size) {
    const std::int32_t relative = relative_sighting(axis, frames, at, size);
    for (std::size_t k = 0; k < 8; ++k) {
        const axis_range r = narrowed(axis, k, relative, frames);
        // Offsets that were already empty stay empty, since intersecting can only narrow.
        axis.lowest[k] = static_cast<std::int16_t>(r.lowest);
        axis.highest[k] = static_cast<std::int16_t>(r.highest);
    }
}

void start_axis(shot_axis& axis, std::int32_t at, std::int32_t speed_limit) {
    axis.origin = at;
    // Each offset starts with every velocity up to the limit either way, so a fresh axis holds 8 *
    // (2 * limit + 1) pairs.
    axis.lowest.fill(static_cast<std::int16_t>(-speed_limit));
    axis.highest.fill(static_cast<std::int16_t>(speed_limit));
}

struct axis_motion {
    std::int32_t position = 0;
    std::int32_t velocity = 0;
    bool exact = false;
};

axis_motion axis_sighted(const shot_axis& axis, std::int32_t frames, std::int32_t size, const axis_motion* guess) {
    std::int32_t count = 0;
    // Counts the (offset, velocity) pairs left. Exactly one means position and velocity are both
    // known.
    for (std::size_t k = 0; k < 8; ++k) count += std::max(0, axis.highest[k] - axis.lowest[k] + 1);
    axis_motion result;
    result.exact = count == 1;
    if (guess != nullptr) {
        // The guess's offset in the first sighting's pixel.
        const std::int32_t expected = middle_relative(axis, frames);
        const std::int32_t now = expected + wrap_difference(guess->position - axis.origin - expected, size);
        // Steps the guess back `frames` frames to find its offset at the first sighting.
        const std::int32_t offset = now - guess->velocity * frames;
        if (offset >= 0 && offset < 8) {
            const auto k = static_cast<std::size_t>(offset);
            if (guess->velocity >= axis.lowest[k] && guess->velocity <= axis.highest[k]) {
                // The guess is returned as given, not re-derived from the axis, and `exact` still
                // comes from the count.
                result.position = guess->position;
                result.velocity = guess->velocity;
                return result;
            }
        }
    }
    // Nothing fits: the pixel corner at rest.
    if (count == 0) {
        result.position = axis.origin;
        return result;
    }
    // The middle pair in the order of velocity, then offset.
    std::int32_t lowest = sighted_speed_limit;
    for (std::size_t k = 0; k < 8; ++k) {
        if (axis.lowest[k] <= axis.highest[k]) lowest = std::min<std::int32_t>(lowest, axis.lowest[k]);
    }
    // Walks velocities upward from the lowest allowed one and, within each, offsets 0..7, stopping
    // at pair count / 2. With 3 pairs that is the second, so the loop always ends.
    std::int32_t remaining = count / 2;
    for (std::int32_t v = lowest;; ++v) {
        for (std::size_t k = 0; k < 8; ++k) {
            if (v < axis.lowest[k] || v > axis.highest[k]) continue;
            if (remaining-- == 0) {
                result.velocity = v;
                result.position = axis.origin + static_cast<std::int32_t>(k) + v * frames;
                return result;
            }
        }
    }
}

bool axis_motion_fits(const shot_axis& axis, std::int32_t first, std::int32_t v, std::int32_t size) {
    // Offset of `first` from the origin, wrapped so a position past the field edge still compares.
    const std::int32_t offset = wrap_difference(first - axis.origin, size);
    if (offset < 0 || offset > 7) return false;
    const auto k = static_cast<std::size_t>(offset);
    return v >= axis.lowest[k] && v <= axis.highest[k];
}

bool axis_velocity_fits(const shot_axis& axis, std::int32_t v) {
    for (std::size_t k = 0; k < 8; ++k) {
        if (v >= axis.lowest[k] && v <= axis.highest[k]) return true;
    }
    return false;
}

// The middle of the offsets that allow `v` (which some offset does).
axis_motion axis_with_velocity(const shot_axis& axis, std::int32_t frames, std::int32_t v) {
    std::int32_t first = -1;
    std::int32_t last = -1;
    std::int32_t count = 0;
    for (std::int32_t k = 0; k < 8; ++k) {
        const auto i = static_cast<std::size_t>(k);
        count += std::max(0, axis.highest[i] - axis.lowest[i] + 1);
        if (v < axis.lowest[i] || v > axis.highest[i]) continue;
        if (first < 0) first = k;
        last = k;
    }
    // Takes the middle of the first and last offsets that allow v. Offsets between them need not
    // allow it.
    const std::int32_t offset = first < 0 ? 0 : (first + last) / 2;
    // `exact` counts every pair on the axis, not only those with v.
    return {axis.origin + offset + v * frames, v, count == 1};
}

}  // namespace

velocity_bounds allowed_velocities(const shot_sightings& shot) {
    // Starts inverted so that any non-empty offset replaces it. An axis with nothing left returns
    // lowest above highest.
    velocity_bounds bounds{{sighted_speed_limit, sighted_speed_limit}, {-sighted_speed_limit, -sighted_speed_limit}};
    for (std::size_t k = 0; k < 8; ++k) {
        if (shot.x.lowest[k] <= shot.x.highest[k]) {
            bounds.lowest.x = std::min<std::int32_t>(bounds.lowest.x, shot.x.lowest[k]);
            bounds.highest.x = std::max<std::int32_t>(bounds.highest.x, shot.x.highest[k]);
        }
        if (shot.y.lowest[k] <= shot.y.highest[k]) {
            bounds.lowest.y = std::min<std::int32_t>(bounds.lowest.y, shot.y.lowest[k]);
            bounds.highest.y = std::max<std::int32_t>(bounds.highest.y, shot.y.highest[k]);
        }
    }
    return bounds;
}

bool velocity_fits(const shot_sightings& shot, point velocity) {
    return axis_velocity_fits(shot.x, velocity.x) && axis_velocity_fits(shot.y, velocity.y);
}

sighted_motion sighted_with_velocity(const shot_sightings& shot, point velocity) {
    const axis_motion x = axis_with_velocity(shot.x, shot.frames, velocity.x);
    const axis_motion y = axis_with_velocity(shot.y, shot.frames, velocity.y);
    // Each axis takes the velocity as given. velocity_fits should hold first, or the position
    // falls back to offset 0.
    return {wrap_position({x.position, y.position}), velocity, x.exact && y.exact};
}

bool motion_fits(const shot_sightings& shot, point first, point velocity) {
    return axis_motion_fits(shot.x, first.x, velocity.x, field_width) &&
           axis_motion_fits(shot.y, first.y, velocity.y, field_height);
}

void start_sightings(shot_sightings& shot, point at, std::int32_t speed_limit) {
    start_axis(shot.x, at.x, speed_limit);
    start_axis(shot.y, at.y, speed_limit);
    shot.frames = 0;
    shot.active = 1;
}

void start_exact_sightings(shot_sightings& shot, point at, std::int32_t speed_limit) {
    // The origin is the pixel corner. At x = 4195 that is corner 4192 with offset 3.
    start_sightings(shot, {at.x & ~7, at.y & ~7}, speed_limit);
    for (std::size_t k = 0; k < 8; ++k) {
        if (static_cast<std::int32_t>(k) != (at.x & 7)) {
            // lowest = 1 above highest = 0 marks an offset empty.
            shot.x.lowest[k] = 1;
            shot.x.highest[k] = 0;
        }
        if (static_cast<std::int32_t>(k) != (at.y & 7)) {
            shot.y.lowest[k] = 1;
            shot.y.highest[k] = 0;
        }
    }
}

bool sighting_fits(const shot_sightings& shot, std::int32_t frames, point at) {
    // Requiring frames above the latest also keeps frames at 1 or more, so the divisions in
    // `narrowed` never divide by zero.
    if (frames <= shot.frames) return false;
    return axis_fits(shot.x, frames, at.x, field_width) && axis_fits(shot.y, frames, at.y, field_height);
}

bool add_sighting(shot_sightings& shot, std::int32_t frames, point at) {
    // Both axes are tested before either is narrowed, so a sighting that fails one axis leaves
    // both untouched.
    if (!sighting_fits(shot, frames, at)) return false;
    narrow_axis(shot.x, frames, at.x, field_width);
    narrow_axis(shot.y, frames, at.y, field_height);
    shot.frames = frames;
    return true;
}

sighted_motion sighted(const shot_sightings& shot, const sighted_motion* guess) {
    axis_motion gx{};
    axis_motion gy{};
    if (guess != nullptr) {
        // The guess becomes one per axis. Each axis then accepts or rejects its part on its own,
        // so the result can mix a guessed axis with a middle one.
        gx = {guess->position.x, guess->velocity.x, false};
        gy = {guess->position.y, guess->velocity.y, false};
    }
    const axis_motion x = axis_sighted(shot.x, shot.frames, field_width, guess != nullptr ? &gx : nullptr);
    const axis_motion y = axis_sighted(shot.y, shot.frames, field_height, guess != nullptr ? &gy : nullptr);
    sighted_motion result;
    result.position = wrap_position({x.position, y.position});
    result.velocity = {x.velocity, y.velocity};
    result.exact = x.exact && y.exact;
    return result;
}

}  // namespace quorvane
