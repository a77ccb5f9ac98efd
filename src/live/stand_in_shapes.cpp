#include "live/stand_in_shapes.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <utility>

namespace quorvane {

namespace {

constexpr std::uint16_t return_word = 0xD000;
constexpr std::uint8_t outline_brightness = 12;
constexpr std::uint8_t dot_brightness = 14;

using step = std::pair<int, int>;  // short-vector units, each -7..7

// A short vector: opcode 0xF, dy's sign and size in bits 11..8, brightness in 7..4, dx's sign
// and size in 3..0.
std::uint16_t short_vector(int dx, int dy, std::uint8_t brightness) {
    return static_cast<std::uint16_t>(0xF000 | (dy < 0 ? 0x800 : 0) | (std::abs(dy) << 8) | (brightness << 4) |
                                      (dx < 0 ? 0x8 : 0) | std::abs(dx));
}

// Writes a shape from an address on, in short vectors; places are short-vector units from the
// object's position, where the beam starts.
class shape_writer {
public:
    shape_writer(live_feed::vector_memory& memory, std::uint16_t address) : memory_(memory), at_(address) {}

    // A closed outline through the corners (each next to the one before: no step over 7).
    shape_writer& outline(std::initializer_list<step> corners) {
        move_to(*corners.begin());
        for (auto corner = corners.begin() + 1; corner != corners.end(); ++corner) draw_to(*corner);
        return draw_to(*corners.begin());
    }
    shape_writer& draw_to(step place) {
        put(short_vector(place.first - beam_.first, place.second - beam_.second, outline_brightness));
        beam_ = place;
        return *this;
    }
    // A dot at each place.
    shape_writer& dots(std::initializer_list<step> places) {
        for (const step& place : places) {
            move_to(place);
            put(short_vector(0, 0, dot_brightness));
        }
        return *this;
    }
    void done() { put(return_word); }

private:
    // Dark steps of at most 7 units each way.
    void move_to(step place) {
        while (beam_ != place) {
            const int dx = std::clamp(place.first - beam_.first, -7, 7);
            const int dy = std::clamp(place.second - beam_.second, -7, 7);
            put(short_vector(dx, dy, 0));
            beam_ = {beam_.first + dx, beam_.second + dy};
        }
    }
    void put(std::uint16_t word) { memory_[at_++ & 0xFFF] = word; }

    live_feed::vector_memory& memory_;
    std::uint16_t at_;
    step beam_{0, 0};
};

live_feed::vector_memory make_stand_in_shapes() {
    live_feed::vector_memory memory{};
    for (std::size_t i = live_feed::list_words; i < memory.size(); ++i) memory[i] = return_word;
    // Rocks: four octagons a little out of true, within 7 units of the position each way and
    // each the same turned half round, so that the position is the middle of what is drawn.
    shape_writer(memory, 0x8F3).outline({{-3, 7}, {3, 7}, {7, 3}, {7, -3}, {3, -7}, {-3, -7}, {-7, -3}, {-7, 3}}).done();
    shape_writer(memory, 0x8FF).outline({{-2, 7}, {4, 6}, {7, 2}, {6, -4}, {2, -7}, {-4, -6}, {-7, -2}, {-6, 4}}).done();
    shape_writer(memory, 0x90D).outline({{0, 7}, {5, 5}, {7, 0}, {5, -5}, {0, -7}, {-5, -5}, {-7, 0}, {-5, 5}}).done();
    shape_writer(memory, 0x91A).outline({{-4, 7}, {2, 6}, {7, 4}, {6, -2}, {4, -7}, {-2, -6}, {-7, -4}, {-6, 2}}).done();
    // The intruder: a flat hull with a line along its middle and a dome.
    shape_writer(memory, 0x929)
        .outline({{-7, 0}, {-3, -2}, {3, -2}, {7, 0}, {3, 2}, {-3, 2}})
        .draw_to({0, 0})
        .draw_to({7, 0})
        .dots({{1, 4}, {-1, 4}})
        .done();
    // Explosions: dots, wider from the first pattern to the last.
    shape_writer(memory, 0x8D0).dots({{-2, 1}, {2, 2}, {1, -2}, {-1, -1}, {0, 3}}).done();
    shape_writer(memory, 0x8B5).dots({{-4, 2}, {3, 4}, {4, -2}, {-2, -4}, {0, 1}, {-4, -1}}).done();
    shape_writer(memory, 0x896).dots({{-6, 3}, {2, 6}, {5, 5}, {6, -4}, {1, 1}, {-3, -6}, {-6, -2}}).done();
    shape_writer(memory, 0x880).dots({{-7, 1}, {-7, 5}, {1, 7}, {6, 6}, {7, 1}, {7, -5}, {3, -3}, {-4, -7}}).done();
    return memory;
}

}  // namespace

const live_feed::vector_memory& stand_in_shapes() {
    static const live_feed::vector_memory memory = make_stand_in_shapes();
    return memory;
}

}  // namespace quorvane
