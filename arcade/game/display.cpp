/*
 * Builds the shape subroutines into vector memory once before main, writes one frame's display
 * list from a world, and runs a list back into the lines the beam would draw. shape_writer lays
 * each shape down as short vectors ending in a return, at the shape's fixed address.
 * write_display_list places each object with a position pair and then either calls a shape or
 * writes the vectors itself through list_writer; that covers shots, the ship and wrecks.
 * list_writer always keeps a word free for the closing halt. trace_display_list reads the list
 * bytes with the shape memory behind them and follows calls up to eight deep.
 */
#include "arcade/game/display.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace arcade {

namespace {

// --- Shapes -------------------------------------------------------------------------------

// A point of a shape's path in short-vector units; the pen moves there, drawing when
// `brightness` is not 0.
struct pen_step {
    // Offsets from the shape's reference point, not steps; move_to turns each into the difference
    // from where the pen is.
    std::int8_t x = 0, y = 0;
    std::uint8_t brightness = 0;
};

// Brightness is masked to four bits when encoded, so these must stay within 0..15.
constexpr std::uint8_t rock_brightness = 11;
constexpr std::uint8_t intruder_brightness = 13;
constexpr std::uint8_t spark_brightness = 15;
constexpr std::uint8_t glyph_brightness = 12;

// Writes shapes as short vectors, one after the other, from a word address on.
class shape_writer {
public:
    // The pen starts at (0, 0), where the caller's position instruction left the beam, and x_, y_
    // follow it from there.
    shape_writer(vector_memory& memory, std::uint16_t address) : memory_(memory), address_(address) {}

    // A closed outline: a dark move from the reference point to the first corner, the edges
    // round to it again, a return.
    void outline(std::initializer_list<pen_step> corners, std::uint8_t brightness) {
        // The list must not be empty, since its first corner is read unchecked; that corner is
        // also where the outline closes.
        const pen_step first = *corners.begin();
        move_to(first.x, first.y, 0);
        for (auto it = corners.begin() + 1; it != corners.end(); ++it) move_to(it->x, it->y, brightness);
        // The closing edge leaves the pen on the first corner, not the reference point; each rock
        // call in the list is preceded by its own position.
        move_to(first.x, first.y, brightness);
        // Ends the subroutine; the tracer goes on at the word after the call.
        put(return_word);
    }

    // Dots: a dark move to each and a visible vector of length zero.
    void sparks(std::initializer_list<pen_step> dots) {
        for (const pen_step& dot : dots) {
            move_to(dot.x, dot.y, 0);
            // A visible short vector of length zero, which the display draws as a dot.
            put(short_vector_word(0, 0, spark_brightness));
        }
        put(return_word);
    }

    // A free path of drawn and dark moves.
    void path(std::initializer_list<pen_step> steps) {
        for (const pen_step& step : steps) move_to(step.x, step.y, step.brightness);
        put(return_word);
    }

private:
    // Moves the pen in pieces of at most 7 units a component.
    void move_to(std::int32_t x, std::int32_t y, std::uint8_t brightness) {
        // Example: from (0, 0) to (-8, 0) gives (-7, 0) and then (-1, 0), two words; an unchanged
        // target gives none.
        while (x != x_ || y != y_) {
            // Each component is clamped alone, so a move such as (10, 3) becomes (7, 3) then (3,
            // 0) and bends; a purely horizontal move such as the intruder's (-16, 0) stays
            // straight.
            const std::int32_t dx = std::clamp(x - x_, -7, 7);
            const std::int32_t dy = std::clamp(y - y_, -7, 7);
            put(short_vector_word(dx, dy, brightness));
            x_ += dx;
            y_ += dy;
        }
    }

    // Each shape must fit below the next shape's fixed address: the first rock takes 1 + 9 + 1 + 1
    // = 12 words, 0x8F3..0x8FE, just below the second at 0x8FF.
    void put(std::uint16_t word) { memory_[address_++] = word; }

    vector_memory& memory_;
    std::uint16_t address_;
    std::int32_t x_ = 0, y_ = 0;
};

vector_memory make_shape_memory() {
    // Starts all zero, so the list region 0x000..0x1FF stays empty; every shape address used here
    // is 0x880 or above.
    vector_memory m{};
    shape_writer(m, rock_outline_address[0])
        .outline({{-7, 2}, {-4, 7}, {0, 5}, {4, 7}, {7, 3}, {5, -1}, {7, -5}, {2, -7}, {-3, -6},
                  {-7, -3}},
                 rock_brightness);
    shape_writer(m, rock_outline_address[1])
        .outline({{-6, 4}, {-3, 7}, {2, 6}, {6, 7}, {7, 2}, {4, 0}, {7, -3}, {4, -7}, {-1, -5},
                  {-4, -7}, {-7, -3}, {-5, 0}},
                 rock_brightness);
    shape_writer(m, rock_outline_address[2])
        .outline({{-7, 0}, {-5, 5}, {-1, 7}, {2, 4}, {6, 6}, {7, 1}, {4, -2}, {6, -6}, {1, -7},
                  {-3, -4}, {-6, -5}},
                 rock_brightness);
    shape_writer(m, rock_outline_address[3])
        .outline({{-7, 3}, {-4, 6}, {-1, 7}, {3, 5}, {6, 6}, {7, 2}, {5, -1}, {7, -4}, {4, -7},
                  {0, -6}, {-4, -7}, {-6, -4}, {-5, 0}},
                 rock_brightness);

    shape_writer(m, explosion_address[0])
        .sparks({{2, 1}, {5, 2}, {7, 0}, {6, -3}, {4, -6}, {1, -4}, {-2, -7}, {-5, -5}, {-3, -2},
                 {-7, -1}, {-6, 3}, {-4, 6}, {-1, 4}, {1, 7}, {4, 5}, {6, 4}, {0, 0}});
    shape_writer(m, explosion_address[1])
        .sparks({{3, 2}, {6, 0}, {4, -4}, {0, -6}, {-4, -5}, {-6, -1}, {-5, 3}, {-2, 6}, {2, 6},
                 {1, 2}, {-2, -1}, {1, -2}, {4, 1}});
    shape_writer(m, explosion_address[2])
        .sparks({{-2, 3}, {-5, 5}, {-7, 1}, {-6, -3}, {-3, -6}, {1, -7}, {5, -5}, {7, -1}, {6, 3},
                 {3, 6}, {0, 4}, {-3, 1}, {-1, -2}, {2, -3}, {3, 0}});
    shape_writer(m, explosion_address[3])
        .sparks({{4, 4}, {7, 0}, {4, -5}, {0, -7}, {-5, -5}, {-7, 0}, {-5, 4}, {-1, 7}, {1, 2},
                 {-1, -2}});

    // The first step is a dark move to (-8, 0), which takes two words; the later (3, 3, 0) is also
    // dark, so the remaining edges start there without a stroke back.
    constexpr std::uint8_t b = intruder_brightness;
    shape_writer(m, intruder_address)
        .path({{-8, 0, 0}, {-3, -3, b}, {3, -3, b}, {8, 0, b}, {-8, 0, b}, {-3, 3, b}, {3, 3, b},
               {8, 0, b}, {3, 3, 0}, {2, 6, b}, {-2, 6, b}, {-3, 3, b}});

    // Digits on a 3 x 6 grid from the lower left corner of their cell; each ends at the next cell.
    constexpr std::uint8_t g = glyph_brightness;
    // Digits 2 and 8, the longest, need seven words and a return, well inside their 16-word slots.
    const std::array<std::initializer_list<pen_step>, 10> digits = {{
        {{3, 0, g}, {3, 6, g}, {0, 6, g}, {0, 0, g}, {5, 0, 0}},
        {{3, 0, 0}, {3, 6, g}, {5, 0, 0}},
        {{0, 6, 0}, {3, 6, g}, {3, 3, g}, {0, 3, g}, {0, 0, g}, {3, 0, g}, {5, 0, 0}},
        {{3, 0, g}, {3, 6, g}, {0, 6, g}, {0, 3, 0}, {3, 3, g}, {5, 0, 0}},
        {{0, 6, 0}, {0, 3, g}, {3, 3, g}, {3, 6, 0}, {3, 0, g}, {5, 0, 0}},
        {{3, 0, g}, {3, 3, g}, {0, 3, g}, {0, 6, g}, {3, 6, g}, {5, 0, 0}},
        {{0, 6, 0}, {0, 0, g}, {3, 0, g}, {3, 3, g}, {0, 3, g}, {5, 0, 0}},
        {{0, 6, 0}, {3, 6, g}, {3, 0, g}, {5, 0, 0}},
        {{3, 0, g}, {3, 6, g}, {0, 6, g}, {0, 0, g}, {0, 3, 0}, {3, 3, g}, {5, 0, 0}},
        {{3, 0, 0}, {3, 6, g}, {0, 6, g}, {0, 3, g}, {3, 3, g}, {5, 0, 0}},
    }};
    // digit_address(d) is 0xA00 + 16 d, so digit 9 sits at 0xA90 and the small ship follows at
    // 0xAA0.
    for (int d = 0; d < 10; ++d) shape_writer(m, digit_address(d)).path(digits[static_cast<std::size_t>(d)]);
    // Like the digits it ends dark, at (6, 0), so ships-left icons called one after another line
    // up 6 units apart.
    shape_writer(m, small_ship_address)
        .path({{2, 6, g}, {4, 0, g}, {3, 1, g}, {1, 1, g}, {0, 0, g}, {6, 0, 0}});
    return m;
}

// --- The ship's outline directions --------------------------------------------------------

// 64 displayed directions, 16 a quarter turn; each stands for the headings of its interval.
std::array<vector2, 256> make_heading_directions() {
    // Entry k and entry 16 - k are the two components of the k-th direction in a quarter turn; all
    // are multiples of 4, which put_ship's quarter lengths depend on.
    constexpr std::array<std::int32_t, 17> a = {1536, 1528, 1504, 1472, 1416, 1360, 1280, 1192, 1088,
                                                976,  856,  720,  584,  440,  296,  152,  0};
    std::array<vector2, 256> by_heading{};
    // Walks h upward with 8-bit wrapping until it equals hi, so a range may cross 255: (253, 3)
    // covers 253, 254, 255, 0, 1, 2, 3.
    const auto assign = [&](vector2 direction, int lo, int hi) {
        for (int h = lo;; ++h) {
            by_heading[static_cast<std::uint8_t>(h)] = direction;
            if (static_cast<std::uint8_t>(h) == static_cast<std::uint8_t>(hi)) break;
        }
    };
    // The axes get 7, 1, 7 and 1 headings; with the loop's 60 ranges of 4 each of the 256 headings
    // is assigned exactly once, in 64 directions.
    assign({1536, 0}, 253, 3);
    assign({0, 1536}, 64, 64);
    assign({-1536, 0}, 125, 131);
    assign({0, -1536}, 192, 192);
    for (int j = 1; j <= 15; ++j) {
        const std::size_t p = static_cast<std::size_t>(j), q = static_cast<std::size_t>(16 - j);
        // For j = 1 headings 4..7 get (1528, 152); the next three lines turn that by quarter
        // turns: 65..68 get (-152, 1528), 132..135 get (-1528, -152) and 193..196 get (152,
        // -1528).
        assign({a[p], a[q]}, 4 * j, 4 * j + 3);
        assign({-a[q], a[p]}, 4 * (j + 16) - 3, 4 * (j + 16));
        assign({-a[p], -a[q]}, 4 * (j + 32), 4 * (j + 32) + 3);
        assign({a[q], -a[p]}, 4 * (j + 48) - 3, 4 * (j + 48));
    }
    return by_heading;
}

// Filled during static initialization, ahead of shape_memory further down this file.
const std::array<vector2, 256> heading_directions = make_heading_directions();

// --- Explosions ---------------------------------------------------------------------------

// Frames an explosion lasts by pattern (rows) and scale (columns); 99 where a pattern is not
// drawn at that scale.
constexpr std::array<std::array<std::int32_t, 16>, 4> explosion_lifetimes = {{
    {15, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 35, 32, 28, 23},
    {12, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 37, 99, 31, 27, 21},
    {8, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 34, 30, 26, 19},
    {4, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 36, 33, 29, 24, 17},
}};

// --- The list -----------------------------------------------------------------------------

constexpr int ship_opcode = 6;           // raw units of 1/64 display unit at scale 0
constexpr int ship_outline_brightness = 12;
constexpr int flame_brightness = 9;
// The shot is a long vector of length zero, a dot, so its opcode sets no length here.
constexpr int shot_opcode = 7;
constexpr int shot_brightness = 15;
constexpr int wreck_brightness = 10;
constexpr int strut_dim_brightness = 6;
constexpr int glyph_scale = 15;
// Display units passed straight to position_words, not fine units through put_position.
constexpr std::int32_t score_x = 48, score_y = 860;
constexpr std::int32_t ships_x = 48, ships_y = 830;
// Ships left beyond ten still count but add no more icons.
constexpr std::int32_t most_ships_drawn = 10;

// Words of one frame's list, with room kept for the closing halt.
class list_writer {
public:
    // Fills from word 0 upward, each word low byte first, as the tracer reads it.
    explicit list_writer(std::span<std::uint8_t, vector_ram_size> bytes) : bytes_(bytes) {}

    // Instructions that would not leave room for the halt are dropped whole.
    void put(std::uint16_t word) {
        // A single word is kept while count_ is at most word_capacity - 2, so no more than
        // word_capacity - 1 words are used before close.
        if (count_ + 1 < word_capacity) store(word);
    }
    void put(const std::array<std::uint16_t, 2>& words) {
        // A pair needs count_ at most word_capacity - 3; dropping it whole keeps half a position
        // or long vector from being read as an instruction of its own.
        if (count_ + 2 >= word_capacity) return;
        store(words[0]);
        store(words[1]);
    }

    // Moves the beam by (dx, dy) raw units in long vectors of at most 1023 a component.
    void vector_by(int opcode, std::int32_t dx, std::int32_t dy, int brightness) {
        // A do-while, so a move of (0, 0) still writes one pair, a dot when brightness is
        // non-zero; 1500 in x becomes 1023 and then 477.
        do {
            // Sizes are ten bits with a separate sign bit, hence 1023.
            const std::int32_t sx = std::clamp(dx, -1023, 1023);
            const std::int32_t sy = std::clamp(dy, -1023, 1023);
            put(long_vector_words(opcode, sx, sy, brightness));
            dx -= sx;
            dy -= sy;
        } while (dx != 0 || dy != 0);
    }

    // Moves the beam by (dx, dy) short-vector units in pieces of at most 7 a component.
    void short_vector_by(std::int32_t dx, std::int32_t dy, int brightness) {
        // Unlike vector_by, a move of (0, 0) writes nothing, so dots need an explicit zero word.
        while (dx != 0 || dy != 0) {
            const std::int32_t sx = std::clamp(dx, -7, 7);
            const std::int32_t sy = std::clamp(dy, -7, 7);
            put(short_vector_word(sx, sy, brightness));
            dx -= sx;
            dy -= sy;
        }
    }

    // Bypasses put's check and relies on the word that every put leaves free.
    void close() { store(halt_word); }

private:
    void store(std::uint16_t word) {
        bytes_[2 * count_] = static_cast<std::uint8_t>(word & 0xFF);
        bytes_[2 * count_ + 1] = static_cast<std::uint8_t>(word >> 8);
        ++count_;
    }

    static constexpr std::size_t word_capacity = vector_ram_size / 2;
    std::span<std::uint8_t, vector_ram_size> bytes_;
    std::size_t count_ = 0;
};

// Converts fine units to display units, with y raised by 128; position_words then keeps the low 10
// bits of each.
void put_position(list_writer& out, std::int32_t fine_x, std::int32_t fine_y, int scale) {
    out.put(position_words(display_x(fine_x), display_y(fine_y), scale));
}

// The ship is a wedge: its first two edges, nose-bound and then away from the nose, differ by
// exactly the displayed direction, so that a viewer can read the heading off them.
void put_ship(list_writer& out, const ship_state& ship, bool flame) {
    // Heading 0 gives d = (1536, 0), 24 display units at opcode 6 and scale 0; nose is then (384,
    // 0), side (0, 384), back_left (-384, -384) and back_right (-384, 384).
    const vector2 d = heading_direction(ship.heading);
    // d turned a quarter turn counter-clockwise and cut to a quarter.
    const vector2 side{-d.y / 4, d.x / 4};
    const vector2 nose{d.x / 4, d.y / 4};
    const vector2 back_left{-d.x / 4 - side.x, -d.y / 4 - side.y};
    const vector2 back_right{-d.x / 4 + side.x, -d.y / 4 + side.y};
    put_position(out, ship.x, ship.y, 0);
    // A dark move from the position to back_left; the vectors after it are relative, so each is
    // the next corner minus the last.
    out.vector_by(ship_opcode, back_left.x, back_left.y, 0);
    // For heading 0 the two edges are (768, 384) and (-768, 384); their difference is 4 * (d / 4),
    // which equals d only because every table component is a multiple of 4.
    out.vector_by(ship_opcode, nose.x - back_left.x, nose.y - back_left.y, ship_outline_brightness);
    out.vector_by(ship_opcode, back_right.x - nose.x, back_right.y - nose.y, ship_outline_brightness);
    // Closing the outline leaves the beam on back_left, where the flame's dark move starts.
    out.vector_by(ship_opcode, back_left.x - back_right.x, back_left.y - back_right.y,
                  ship_outline_brightness);
    if (!flame) return;
    // The flame's tip reaches -d / 2, twice as far back as the rear corners, with its base at half
    // the wedge's width.
    const vector2 flame_left{-d.x / 4 - side.x / 2, -d.y / 4 - side.y / 2};
    const vector2 flame_tip{-d.x / 2, -d.y / 2};
    const vector2 flame_right{-d.x / 4 + side.x / 2, -d.y / 4 + side.y / 2};
    out.vector_by(ship_opcode, flame_left.x - back_left.x, flame_left.y - back_left.y, 0);
    out.vector_by(ship_opcode, flame_tip.x - flame_left.x, flame_tip.y - flame_left.y, flame_brightness);
    out.vector_by(ship_opcode, flame_right.x - flame_tip.x, flame_right.y - flame_tip.y,
                  flame_brightness);
}

// A lost ship: four pieces of its hull drifting apart from where it was hit, in short vectors
// at the ship's place in the list. A viewer reads the first visible one as a ship whose heading
// cannot be seen, and so knows that the ship it steered is gone.
void put_wreck_pieces(list_writer& out, const ship_state& ship) {
    struct piece {
        vector2 drift;  // 1/16 display unit per frame
        vector2 line;   // display units
    };
    constexpr std::array<piece, 4> pieces = {{
        {{5, 3}, {6, 2}},
        {{-4, 4}, {-3, 6}},
        {{-3, -5}, {5, -4}},
        {{4, -4}, {-2, -6}},
    }};
    // Scale 14 makes each short-vector unit one display unit, matching the pieces' lengths.
    put_position(out, ship.x, ship.y, wreck_scale(wreck_look::pieces));
    vector2 beam{};
    for (const piece& p : pieces) {
        // Example: at wreck_age 32 the first piece starts at (5 * 32 / 16, 3 * 32 / 16) = (10, 6);
        // the division truncates, so pieces stay put for the first few frames.
        const vector2 start{p.drift.x * ship.wreck_age / 16, p.drift.y * ship.wreck_age / 16};
        // Moves dark from where the last piece ended; at age 0 the first move is empty and writes
        // nothing.
        out.short_vector_by(start.x - beam.x, start.y - beam.y, 0);
        out.short_vector_by(p.line.x, p.line.y, wreck_brightness);
        // Tracks the beam so the next dark move is relative to this piece's end.
        beam = {start.x + p.line.x, start.y + p.line.y};
    }
}

// A lost ship as struts flying apart: each an edge in the outline's brightness and then a dim
// one, in long vectors at scale 0. No two outline vectors follow each other, so a viewer reads
// a ship item without a direction.
void put_wreck_struts(list_writer& out, const ship_state& ship) {
    struct strut {
        vector2 drift;  // raw units per frame
        vector2 edge;   // raw units (1/64 display unit at scale 0); both components non-zero
        vector2 dim;
    };
    constexpr std::array<strut, 3> struts = {{
        {{40, 24}, {320, 96}, {-64, 128}},
        {{-36, 30}, {-128, 288}, {-96, -64}},
        {{-8, -44}, {224, -256}, {96, 32}},
    }};
    // Scale 0 makes raw units 1/64 display unit at opcode 6, as the struts' numbers assume.
    put_position(out, ship.x, ship.y, wreck_scale(wreck_look::struts));
    vector2 beam{};
    for (const strut& s : struts) {
        // No division here: at age 10 the first strut starts 400 by 240 raw units away, and beyond
        // 1023 a component the dark move splits into several pairs.
        const vector2 start{s.drift.x * ship.wreck_age, s.drift.y * ship.wreck_age};
        // At age 0 this still writes an invisible zero-length pair, since vector_by always writes
        // at least one.
        out.vector_by(ship_opcode, start.x - beam.x, start.y - beam.y, 0);
        // Each edge must stay within 1023 a component to be a single pair, or two outline vectors
        // would follow each other.
        out.vector_by(ship_opcode, s.edge.x, s.edge.y, ship_outline_brightness);
        out.vector_by(ship_opcode, s.dim.x, s.dim.y, strut_dim_brightness);
        beam = {start.x + s.edge.x + s.dim.x, start.y + s.edge.y + s.dim.y};
    }
}

// A lost ship as sparks spreading from where it was hit: dots, short vectors of length zero,
// at scale 15.
void put_wreck_sparks(list_writer& out, const ship_state& ship) {
    constexpr std::array<vector2, 6> drifts = {{{3, 1}, {1, 3}, {-2, 2}, {-3, -1}, {-1, -3}, {2, -2}}};
    // Scale 15 makes a short-vector unit two display units.
    put_position(out, ship.x, ship.y, wreck_scale(wreck_look::sparks));
    vector2 beam{};
    for (const vector2& drift : drifts) {
        // 1/16 short-vector unit per frame.
        const vector2 spark{drift.x * ship.wreck_age / 16, drift.y * ship.wreck_age / 16};
        // Before age 6 every spark drifts less than one unit (3 * 5 / 16 = 0), so several dots
        // stack at the centre.
        out.short_vector_by(spark.x - beam.x, spark.y - beam.y, 0);
        // The dot itself, written explicitly since a zero move writes nothing.
        out.put(short_vector_word(0, 0, wreck_brightness));
        beam = spark;
    }
}

void put_wreck(list_writer& out, const ship_state& ship, wreck_look look) {
    switch (look) {
    case wreck_look::pieces: put_wreck_pieces(out, ship); break;
    case wreck_look::struts: put_wreck_struts(out, ship); break;
    case wreck_look::sparks: put_wreck_sparks(out, ship); break;
    // Draws nothing; wreck_shown already returns false for none.
    case wreck_look::none: break;
    }
}

void put_number(list_writer& out, std::int32_t value) {
    // Ten places hold any non-negative 32-bit value, so the cap never drops a digit of an int32
    // score.
    std::array<int, 10> digits{};
    std::size_t n = 0;
    // Negative scores show as 0.
    std::uint32_t rest = value < 0 ? 0u : static_cast<std::uint32_t>(value);
    // A do-while, so 0 still shows as one digit; 1250 collects 0, 5, 2, 1.
    do {
        digits[n++] = static_cast<int>(rest % 10);
        rest /= 10;
    } while (rest != 0 && n < digits.size());
    while (n > 0) out.put(call_word(digit_address(digits[--n])));
}

}  // namespace

// Built during static initialization; the tracer uses it as its default memory.
const vector_memory shape_memory = make_shape_memory();

std::array<std::uint16_t, 2> long_vector_words(int opcode, std::int32_t dx, std::int32_t dy,
                                               int brightness) {
    // Sign and magnitude: -5 becomes 0x405; sizes above 1023 lose their high bits, so callers
    // clamp first.
    const auto signed_size = [](std::int32_t v) {
        return static_cast<std::uint16_t>((v < 0 ? 0x400 : 0) | (std::abs(v) & 0x3FF));
    };
    // dy goes with the opcode in the first word and dx with the brightness in the second, the
    // order the tracer reads them.
    return {static_cast<std::uint16_t>((opcode & 0xF) << 12 | signed_size(dy)),
            static_cast<std::uint16_t>((brightness & 0xF) << 12 | signed_size(dx))};
}

std::array<std::uint16_t, 2> position_words(std::int32_t x, std::int32_t y, int scale) {
    // x and y keep only 10 bits, so an x of 1030 would land at 6.
    return {static_cast<std::uint16_t>(0xA000 | (y & 0x3FF)),
            static_cast<std::uint16_t>((scale & 0xF) << 12 | (x & 0x3FF))};
}

std::uint16_t short_vector_word(std::int32_t dx, std::int32_t dy, int brightness) {
    // Example: dx -2, dy 3, brightness 15 gives 0xF000 | 0x300 | 0xF0 | 0x8 | 0x2 = 0xF3FA.
    return static_cast<std::uint16_t>(0xF000 | (dy < 0 ? 0x800 : 0) | (std::abs(dy) & 7) << 8 |
                                      (brightness & 0xF) << 4 | (dx < 0 ? 0x8 : 0) |
                                      (std::abs(dx) & 7));
}

// Size classes other than 1 and 2 all get 14.
int rock_scale(std::uint8_t size_class) {
    switch (size_class) {
        case 2: return 0;
        case 1: return 15;
        default: return 14;
    }
}

int intruder_scale(bool large) { return large ? 15 : 14; }

// Picks the smallest lifetime not below life: for life 25 the candidates 26..37 leave 26, pattern
// 2 at scale 14, and for life 1 it is 4, pattern 3 at scale 0.
explosion_look explosion_for_life(std::int32_t life) {
    explosion_look best{};
    std::int32_t best_lifetime = 0;
    for (int pattern = 0; pattern < 4; ++pattern) {
        for (int scale = 0; scale < 16; ++scale) {
            const std::int32_t lifetime =
                explosion_lifetimes[static_cast<std::size_t>(pattern)][static_cast<std::size_t>(scale)];
            // Skips the 99 cells and lifetimes too short to cover life.
            if (lifetime >= 99 || lifetime < life) continue;
            // Strict less-than keeps the first found on a tie, by pattern and then scale.
            if (best_lifetime == 0 || lifetime < best_lifetime) {
                best = {pattern, scale};
                best_lifetime = lifetime;
            }
        }
    }
    if (best_lifetime == 0) best = {1, 11};  // longer than any pattern lasts: the longest
    return best;
}

vector2 heading_direction(std::uint8_t heading) { return heading_directions[heading]; }

bool wreck_shown(const ship_state& ship, const variant& choices) {
    // wreck_age -1 marks no wreck; with wreck_frames 30, ages 0..29 are shown.
    return choices.wreck != wreck_look::none && !ship.present && ship.wreck_age >= 0 &&
           ship.wreck_age < choices.wreck_frames;
}

int wreck_scale(wreck_look look) {
    // Must match the units each put_wreck_* assumes for its drifts and lengths; none falls to 14
    // but is never drawn.
    switch (look) {
    case wreck_look::struts: return 0;
    case wreck_look::sparks: return 15;
    default: return 14;
    }
}

void write_display_list(const world& w, const scoreboard& board, const variant& choices,
                        std::span<std::uint8_t, vector_ram_size> vector_ram) {
    // Zeroing first leaves every word after the halt as 0.
    std::fill(vector_ram.begin(), vector_ram.end(), std::uint8_t{0});
    list_writer out(vector_ram);
    // The opening jump alternates with the frame phase.
    out.put(w.frame_phase ? jump_first_buffer : jump_second_buffer);

    for (const shot_slot& shot : w.shots) {
        // Life 0 marks a free slot.
        if (shot.life == 0) continue;
        put_position(out, shot.x, shot.y, 0);
        out.put(long_vector_words(shot_opcode, 0, 0, shot_brightness));
    }

    const intruder_state& intruder = w.intruder;
    if (intruder.present) {
        put_position(out, intruder.x, intruder.y, intruder_scale(intruder.large));
        out.put(call_word(intruder_address));
    } else if (intruder.explosion > 0) {
        // explosion must stay within 1..intruder_explosion_frames: it counts down from that start,
        // so elapsed runs from 0 upward and pattern stays in 0..3.
        const std::int32_t elapsed = intruder_explosion_frames - intruder.explosion;
        const std::size_t pattern = static_cast<std::size_t>(elapsed * 4 / intruder_explosion_frames);
        put_position(out, intruder.x, intruder.y, intruder_scale(intruder.large));
        out.put(call_word(explosion_address[pattern]));
    }

    // Only one of the ship or its wreck is drawn, in the same place in the list.
    if (w.ship.present) {
        put_ship(out, w.ship, w.ship.thrusting);
    } else if (wreck_shown(w.ship, choices)) {
        put_wreck(out, w.ship, choices.wreck);
    }

    for (const rock_slot& rock : w.rocks) {
        if (rock.life == 0) continue;
        // Any other non-zero life is an exploding rock's frames left.
        if (rock.life == rock_alive) {
            put_position(out, rock.x, rock.y, rock_scale(rock.size_class));
            // The & 3 keeps kind_index on one of the four outlines.
            out.put(call_word(rock_outline_address[rock.kind_index & 3]));
        } else {
            const explosion_look look = explosion_for_life(rock.life);
            put_position(out, rock.x, rock.y, look.scale);
            out.put(call_word(explosion_address[static_cast<std::size_t>(look.pattern)]));
        }
    }

    // At glyph scale 15 a short-vector unit is two display units, so digits step 10 display units
    // apart.
    out.put(position_words(score_x, score_y, glyph_scale));
    put_number(out, board.score);
    out.put(position_words(ships_x, ships_y, glyph_scale));
    for (std::int32_t i = 0; i < std::min(board.ships_left, most_ships_drawn); ++i) {
        out.put(call_word(small_ship_address));
    }

    // The halt always fits, since every put left a word free.
    out.close();
}

// --- Tracing ------------------------------------------------------------------------------

std::vector<traced_line> trace_display_list(std::span<const std::uint8_t, vector_ram_size> vector_ram,
                                            const vector_memory& memory) {
    constexpr std::size_t list_words = vector_ram_size / 2;
    // Addresses wrap to 12 bits; those below the list's word count read the frame bytes, low byte
    // first, so the list hides memory's own words there.
    const auto word_at = [&](std::uint32_t address) -> std::uint16_t {
        address &= 0xFFF;
        if (address < list_words) {
            return static_cast<std::uint16_t>(vector_ram[2 * address] | vector_ram[2 * address + 1] << 8);
        }
        return memory[address];
    };
    // Reverses the encoders' sign and magnitude: 0x405 reads as -5.
    const auto signed_size = [](std::uint16_t word) {
        const std::int32_t size = word & 0x3FF;
        return (word & 0x400) ? -size : size;
    };

    std::vector<traced_line> lines;
    // Return addresses; a ninth nested call ends the trace.
    std::array<std::uint32_t, 8> stack{};
    std::size_t depth = 0;
    std::uint32_t pc = 0;
    // The beam starts at (0, 0) with scale 0's exponent 16 until the first position pair.
    double x = 0, y = 0;
    int exponent = 16;
    // The cap ends a run with no halt, which would otherwise read on through zero words, each an
    // invisible long vector of length zero.
    for (int executed = 0; executed < 4096; ++executed) {
        const std::uint16_t w1 = word_at(pc++);
        const int opcode = w1 >> 12;
        const auto draw = [&](double dx, double dy, int brightness, bool is_short) {
            // Invisible moves still move the beam but add no line; in_main_list is true only
            // outside any call.
            if (brightness != 0) lines.push_back({x, y, x + dx, y + dy, brightness, depth == 0, is_short});
            x += dx;
            y += dy;
        };
        if (opcode <= 9) {
            const std::uint16_t w2 = word_at(pc++);
            // Opcode 6 at scale 0 gives 2^(6 + 16 - 28) = 1/64 display unit per size step.
            const double unit = std::ldexp(1.0, opcode + exponent - 28);
            // dx and brightness are in the second word, dy in the first.
            draw(signed_size(w2) * unit, signed_size(w1) * unit, w2 >> 12, false);
        } else if (opcode == 0xA) {
            const std::uint16_t w2 = word_at(pc++);
            // Absolute display coordinates replace the beam's place outright.
            y = w1 & 0x3FF;
            x = w2 & 0x3FF;
            const int scale = w2 >> 12;
            // Scale 0 maps to exponent 16, so it draws larger than scale 15.
            exponent = scale == 0 ? 16 : scale;
        } else if (opcode == 0xB) {
            break;
        } else if (opcode == 0xC) {
            if (depth == stack.size()) break;
            stack[depth++] = pc;
            // Goes on at the 12-bit address in the call word.
            pc = w1 & 0xFFF;
        } else if (opcode == 0xD) {
            // A return with no call open ends the run.
            if (depth == 0) break;
            pc = stack[--depth];
        } else if (opcode == 0xE) {
            // Any other jump ends the run; the two accepted words only fall through to the next
            // word.
            if (w1 != jump_first_buffer && w1 != jump_second_buffer) break;
        } else {
            const double unit = std::ldexp(1.0, exponent - 14);
            // Sign bits 11 and 3 each flip one 3-bit size.
            const std::int32_t dy = ((w1 >> 8) & 7) * ((w1 & 0x800) ? -1 : 1);
            const std::int32_t dx = (w1 & 7) * ((w1 & 0x8) ? -1 : 1);
            draw(dx * unit, dy * unit, (w1 >> 4) & 0xF, true);
        }
    }
    return lines;
}

}  // namespace arcade
