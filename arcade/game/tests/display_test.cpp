/*
 * Tests of the arcade's display-list writer: the encoding of single instruction words, the layout
 * of the shapes in shape memory, the heading-to-direction table, the explosion look by remaining
 * life, and the order in which a whole frame is drawn. Each frame test builds a world, writes it
 * to vector RAM through draw, and reads it back in one of two ways. read_list gives decoded
 * instructions and trace_display_list gives the drawn lines. read_ship_and_shots plays a viewer
 * that knows only the display's conventions, so the tests can check that the ship, its heading,
 * the wreck and the shots read the way the player's decoder expects.
 */
#include "arcade/game/display.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <utility>

#include "list_reader.hpp"

namespace arcade {
namespace {

using testing::instruction;
using testing::read_list;

// Used only in checks that neither an own subroutine nor a call in the score part targets this
// address.
constexpr std::uint16_t end_of_list_address = 0x852;
// The shape addresses counted as recognised. The score's and ships' subroutines must stay off this
// list so that their calls are not read as objects.
constexpr std::uint16_t recognised_addresses[] = {0x8F3, 0x8FF, 0x90D, 0x91A, 0x929,
                                                  0x8D0, 0x8B5, 0x896, 0x880};

// Writes the list for one world into a zeroed buffer. The scoreboard defaults to empty and the
// variant to variant 0.
std::array<std::uint8_t, vector_ram_size> draw(const world& w, scoreboard board = {},
                                               const variant& choices = variants[0]) {
    std::array<std::uint8_t, vector_ram_size> bytes{};
    write_display_list(w, board, choices, bytes);
    return bytes;
}

// Worked examples of the layout. position_words(564, 282, 7) puts 282 (0x11A) under opcode A in
// the first word and 564 (0x234) under scale 7 in the second. In the vector words a negative
// component shows as its magnitude with a sign bit set: -6 becomes 0x406 and -3 becomes the nibble
// 0xB. A call is opcode C over the 12-bit address.
TEST(Instructions, WordsAndTheirBytes) {
    EXPECT_EQ(position_words(564, 282, 7), (std::array<std::uint16_t, 2>{0xA11A, 0x7234}));
    EXPECT_EQ(long_vector_words(6, -6, 10, 12), (std::array<std::uint16_t, 2>{0x600A, 0xC406}));
    EXPECT_EQ(long_vector_words(7, 0, 0, 15), (std::array<std::uint16_t, 2>{0x7000, 0xF000}));
    EXPECT_EQ(short_vector_word(-3, 5, 12), 0xF5CB);
    EXPECT_EQ(call_word(0x8F3), 0xC8F3);
}

// Each shape at a fixed address must end, with its return, before the next one starts.
TEST(ShapeMemory, ShapesFitTheirRooms) {
    // start is the room's first word and next is the first word of the following room, so a room
    // is [start, next).
    struct room {
        std::uint16_t start, next;
    };
    // The fixed shapes sit back to back; the last of them ends where digit 0 begins, and the small
    // ship's room ends at 0xAB0.
    std::vector<room> rooms = {{0x880, 0x896}, {0x896, 0x8B5}, {0x8B5, 0x8D0}, {0x8D0, 0x8F3},
                               {0x8F3, 0x8FF}, {0x8FF, 0x90D}, {0x90D, 0x91A}, {0x91A, 0x929},
                               {0x929, digit_address(0)}, {small_ship_address, 0xAB0}};
    // Each digit is given digit_address_stride words.
    for (int d = 0; d < 10; ++d) rooms.push_back({digit_address(d), static_cast<std::uint16_t>(digit_address(d) + digit_address_stride)});
    for (const room& r : rooms) {
        std::uint16_t address = r.start;
        // Walks the shape up to its return word. Every word before that must be a short vector,
        // with top nibble 0xF.
        while (address < r.next && shape_memory[address] != return_word) {
            EXPECT_EQ(shape_memory[address] >> 12, 0xF) << std::hex << address;  // short vectors only
            ++address;
        }
        // Reaching next without a return would mean the shape runs into its neighbour's room.
        EXPECT_LT(address, r.next) << std::hex << r.start;
    }
}

// If one of these addresses were recognised or equal to the end address, a reader would take a
// score digit or a ship-left icon for an object, or for the list's end.
TEST(ShapeMemory, OwnSubroutinesAreNeitherRecognisedNorTheEndOfList) {
    std::vector<std::uint16_t> own = {small_ship_address};
    for (int d = 0; d < 10; ++d) own.push_back(digit_address(d));
    for (std::uint16_t address : own) {
        EXPECT_NE(address, end_of_list_address);
        EXPECT_EQ(std::count(std::begin(recognised_addresses), std::end(recognised_addresses), address), 0)
            << std::hex << address;
    }
}

// A hand-built list places rock outline 1 at (500, 500) and halts. The outline's lines come from
// the subroutine, not the main list. Scale 0 reaches 32 units, 15 reaches 16 and 14 reaches 8, so
// each step from 0 to 15 to 14 halves the outline.
TEST(ShapeMemory, ScaleHalvesTheOutline) {
    for (const auto& [scale, reach] : {std::pair{0, 32.0}, {15, 16.0}, {14, 8.0}}) {
        std::array<std::uint8_t, vector_ram_size> bytes{};
        // Words are stored low byte first.
        const auto put = [&](std::size_t i, std::uint16_t word) {
            bytes[2 * i] = static_cast<std::uint8_t>(word);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(word >> 8);
        };
        const auto pos = position_words(500, 500, scale);
        put(0, pos[0]);
        put(1, pos[1]);
        put(2, call_word(rock_outline_address[1]));
        put(3, halt_word);
        const std::vector<traced_line> lines = trace_display_list(bytes);
        ASSERT_EQ(lines.size(), 12u);
        double extent = 0;
        for (const traced_line& line : lines) {
            EXPECT_FALSE(line.in_main_list);
            extent = std::max({extent, std::abs(line.x0 - 500), std::abs(line.y0 - 500)});
        }
        // With the corner at 7 of 8 units, the expected extents are 28, 14 and 7.
        EXPECT_EQ(extent, reach * 7 / 8) << scale;  // the farthest corner is 7 units out
        EXPECT_DOUBLE_EQ(lines.back().x1, lines.front().x0);  // the outline closes
        EXPECT_DOUBLE_EQ(lines.back().y1, lines.front().y0);
    }
}

TEST(Headings, DisplayedDirections) {
    // Each direction covers a run of headings that can wrap around zero. For example, 253 through
    // 3 all give (1536, 0), and 125 through 131 all give (-1536, 0).
    const std::pair<int, vector2> cases[] = {
        {0, {1536, 0}},      {3, {1536, 0}},      {253, {1536, 0}},    {4, {1528, 152}},
        {7, {1528, 152}},    {64, {0, 1536}},     {65, {-152, 1528}},  {68, {-152, 1528}},
        {125, {-1536, 0}},   {131, {-1536, 0}},   {132, {-1528, -152}}, {192, {0, -1536}},
        {249, {1528, -152}}, {252, {1528, -152}}, {32, {1088, 1088}}};
    for (auto [heading, direction] : cases) {
        EXPECT_EQ(heading_direction(static_cast<std::uint8_t>(heading)), direction) << heading;
    }
    std::set<std::pair<int, int>> distinct;
    for (int h = 0; h < 256; ++h) {
        const vector2 d = heading_direction(static_cast<std::uint8_t>(h));
        distinct.insert({d.x, d.y});
    }
    // The 256 headings fall into 64 distinct directions, so a direction alone narrows the heading
    // only to an interval.
    EXPECT_EQ(distinct.size(), 64u);
}

TEST(Ship, FirstTwoOutlineVectorsDifferByTheDirectionAtEveryHeading) {
    for (int h = 0; h < 256; ++h) {
        world w;
        w.ship.present = true;
        w.ship.x = 1001;
        w.ship.y = 2002;
        w.ship.heading = static_cast<std::uint8_t>(h);
        // Thrust alternates across headings, so the check holds with and without the flame.
        w.ship.thrusting = (h % 2) == 0;
        const std::vector<instruction> list = read_list(draw(w));
        ASSERT_GE(list.size(), 3u);
        EXPECT_EQ(list[1].opcode, 0xA);
        // Index 0 is the buffer jump, so the ship's position is the first position word when there
        // are no shots or intruder. The ship at (1001, 2002) lands at x 125 and y 250 + 128 = 378.
        EXPECT_EQ(list[1].x, 1001 >> 3);
        EXPECT_EQ(list[1].y, (2002 >> 3) + 128);
        std::vector<instruction> long_vectors;
        for (const instruction& in : list) {
            // Long vectors are the opcodes 0 through 9.
            if (in.opcode <= 9) long_vectors.push_back(in);
        }
        // The first outline vector comes before any other visible line, and the second follows it.
        auto first = std::find_if(long_vectors.begin(), long_vectors.end(),
                                  [](const instruction& in) { return in.brightness != 0; });
        ASSERT_TRUE(first != long_vectors.end() && first + 1 != long_vectors.end());
        const instruction& v1 = *first;
        const instruction& v2 = *(first + 1);
        for (const instruction& v : {v1, v2}) {
            EXPECT_EQ(v.opcode, 6);
            EXPECT_EQ(v.brightness, 12);
            EXPECT_NE(v.dx, 0) << h;
            EXPECT_NE(v.dy, 0) << h;
        }
        const vector2 d = heading_direction(static_cast<std::uint8_t>(h));
        // The first two outline vectors differ by exactly the heading's direction, which lets a
        // reader recover the heading from them.
        EXPECT_EQ(v1.dx - v2.dx, d.x) << h;
        EXPECT_EQ(v1.dy - v2.dy, d.y) << h;
    }
}

// Each case gives (pattern, scale). As life falls the scale runs 11, 12, 14, 15, then 0. By the
// scale test above, the reach doubles from 14 to 15 to 0, so the pieces widen from life 24 down to
// life 15.
TEST(Explosions, LookByRemainingLife) {
    struct look_case {
        std::int32_t life;
        explosion_look look;
    };
    const look_case cases[] = {
        {37, {1, 11}}, {36, {3, 11}}, {35, {0, 12}}, {33, {3, 12}}, {24, {3, 14}}, {18, {2, 15}},
        {17, {3, 15}}, {16, {3, 15}}, {15, {0, 0}},  {13, {0, 0}},  {12, {1, 0}},  {5, {2, 0}},
        {4, {3, 0}},   {1, {3, 0}}};
    for (const look_case& c : cases) EXPECT_EQ(explosion_for_life(c.life), c.look) << c.life;
}

// The shots are live at distinct places, the large intruder and a thrusting ship are present, and
// the rocks vary in kind and size. Every fifth slot (r % 5 == 4) is exploding with life 1 + r, for
// example slot 4 with life 5 and slot 9 with life 10.
world busy_world() {
    world w;
    w.frame_phase = true;
    for (std::size_t s = 0; s < w.shots.size(); ++s) {
        w.shots[s] = {static_cast<std::int32_t>(100 + 300 * s), static_cast<std::int32_t>(200 + 100 * s), 0, 0, 5};
    }
    w.intruder.present = true;
    w.intruder.large = true;
    w.intruder.x = 7000;
    w.intruder.y = 6000;
    w.ship.present = true;
    w.ship.x = 4192;
    w.ship.y = 3168;
    w.ship.heading = 40;
    w.ship.thrusting = true;
    for (std::size_t r = 0; r < w.rocks.size(); ++r) {
        rock_slot& rock = w.rocks[r];
        rock.x = static_cast<std::int32_t>(r * 300);
        rock.y = static_cast<std::int32_t>(r * 220);
        rock.kind_index = static_cast<std::uint8_t>(r % 4);
        rock.size_class = static_cast<std::uint8_t>(r % 3);
        rock.life = r % 5 == 4 ? static_cast<std::int8_t>(1 + r) : rock_alive;
    }
    return w;
}

// The expected order is: buffer jump, shots, intruder, ship, rocks, then the score and ships-left
// calls, ending in an opcode 0xB.
TEST(List, BusyFrameInDrawingOrder) {
    const world w = busy_world();
    const auto bytes = draw(w, {1234567890, 25});
    const std::vector<instruction> list = read_list(bytes);
    ASSERT_EQ(list.front().first, jump_first_buffer);
    ASSERT_EQ(list.back().opcode, 0xB);

    std::size_t i = 1;
    for (const shot_slot& shot : w.shots) {
        EXPECT_EQ(list[i].opcode, 0xA);
        EXPECT_EQ(list[i].x, shot.x >> 3);
        EXPECT_EQ(list[i].y, (shot.y >> 3) + 128);
        // A shot is a position followed by a zero-length long vector at brightness 15.
        EXPECT_EQ(list[i + 1].opcode <= 9 && list[i + 1].dx == 0 && list[i + 1].dy == 0, true);
        EXPECT_EQ(list[i + 1].brightness, 15);
        i += 2;
    }
    // The test expects the large intruder at scale 15, followed by a call to the intruder shape.
    EXPECT_EQ(list[i].scale, 15);
    EXPECT_EQ(list[i + 1].target, intruder_address);
    i += 2;
    EXPECT_EQ(list[i].opcode, 0xA);  // the ship
    while (list[i + 1].opcode <= 9) ++i;
    ++i;
    for (const rock_slot& rock : w.rocks) {
        ASSERT_EQ(list[i].opcode, 0xA);
        EXPECT_EQ(list[i].x, rock.x >> 3);
        EXPECT_EQ(list[i].y, (rock.y >> 3) + 128);
        if (rock.life == rock_alive) {
            EXPECT_EQ(list[i].scale, rock_scale(rock.size_class));
            EXPECT_EQ(list[i + 1].target, rock_outline_address[rock.kind_index]);
        } else {
            const explosion_look look = explosion_for_life(rock.life);
            EXPECT_EQ(list[i].scale, look.scale);
            // An exploding rock calls the pattern and scale picked by explosion_for_life instead
            // of its outline.
            EXPECT_EQ(list[i + 1].target, explosion_address[static_cast<std::size_t>(look.pattern)]);
        }
        i += 2;
    }
    // Score and ships left: own subroutines only, ten digits and at most ten ships.
    std::size_t calls = 0;
    for (; i < list.size(); ++i) {
        if (list[i].opcode != 0xC) continue;
        ++calls;
        EXPECT_EQ(std::count(std::begin(recognised_addresses), std::end(recognised_addresses), list[i].target), 0);
        EXPECT_NE(list[i].target, end_of_list_address);
    }
    // The score 1234567890 gives ten digit calls. The 25 ships are capped at ten icons, so 20
    // calls in all.
    EXPECT_EQ(calls, 20u);
}

// What a viewer that knows only the display's conventions reads of the ship and the shots: a
// shot is a dot of brightness 15; the ship item is placed by the first visible short vector or
// outline vector (opcode 6, brightness 12, both components non-zero) at the last absolute
// position; its heading by the first two outline vectors in a row among the long vectors.
struct ship_reading {
    // Set from the last absolute position before the ship's first visible short or outline vector.
    std::optional<std::pair<std::int32_t, std::int32_t>> ship;  // display position of the item
    // Stays at -1 when no ship item is read.
    int ship_scale = -1;
    bool heading = false;
    int shots = 0;
};

// Reads the list as a state machine. The first visible short vector or outline vector fixes the
// ship item at the last position word. After that, one outline vector arms the pair and a second
// in a row reads the heading. Any other long vector in between disarms it, while visible short
// vectors do not break the pair.
ship_reading read_ship_and_shots(const std::vector<instruction>& list) {
    enum class pair_state { nothing, ship_seen, first_outline, heading_read };
    ship_reading reading;
    pair_state state = pair_state::nothing;
    instruction position;
    for (const instruction& in : list) {
        if (in.opcode == 0xA) position = in;
        const bool visible_short = in.opcode == 0xF && in.brightness != 0;
        // Position words, calls and dark short vectors are skipped entirely, so they neither count
        // as lines nor break an outline pair.
        if (in.opcode > 9 && !visible_short) continue;
        const bool shot = in.opcode <= 9 && in.dx == 0 && in.dy == 0 && in.brightness == 15;
        const bool outline = in.opcode == 6 && in.brightness == 12 && in.dx != 0 && in.dy != 0;
        reading.shots += shot ? 1 : 0;
        if (state == pair_state::nothing && (visible_short || outline)) {
            reading.ship = {position.x, position.y};
            reading.ship_scale = position.scale;
            state = pair_state::ship_seen;
        }
        if (outline && state == pair_state::first_outline) {
            reading.heading = true;
            state = pair_state::heading_read;
        } else if (outline && state == pair_state::ship_seen) {
            state = pair_state::first_outline;
        } else if (!visible_short && state == pair_state::first_outline) {
            state = pair_state::ship_seen;
        }
    }
    return reading;
}

TEST(List, ReadsAsTheShipItsHeadingAndTheShots) {
    const world w = busy_world();
    // busy_world puts six live shots in front of the ship, and the ship item must read at scale 0
    // with a heading.
    const ship_reading reading = read_ship_and_shots(read_list(draw(w, {987, 3})));
    ASSERT_TRUE(reading.ship.has_value());
    EXPECT_EQ(*reading.ship, std::pair(display_x(w.ship.x), display_y(w.ship.y)));
    EXPECT_EQ(reading.ship_scale, 0);
    EXPECT_TRUE(reading.heading);
    EXPECT_EQ(reading.shots, 6);
}

// The wreck of a lost ship takes the ship's place, right after the shots and the intruder and
// before the rocks: an absolute position at the wreck, then short vectors only. They are the
// only visible short vectors of the list itself, and no outline vector comes before them.
TEST(List, WreckInTheShipsPlaceAndTheOnlyShortVectorsOfTheList) {
    // Runs every mix of intruder and wreck.
    for (const bool intruder : {false, true}) {
        for (const bool wreck : {false, true}) {
            world w = busy_world();
            w.intruder.present = intruder;
            w.ship.present = !wreck;
            // An age of 30 shows the wreck; -1 shows none.
            w.ship.wreck_age = wreck ? 30 : -1;
            const auto bytes = draw(w, {987, 3});
            const std::vector<instruction> list = read_list(bytes);
            // The ship's place is after the buffer jump, two words per shot, and two more when the
            // intruder is present. With six shots that is 13, or 15 with the intruder.
            const std::size_t ship_place = 1 + 2 * w.shots.size() + (intruder ? 2 : 0);
            ASSERT_LT(ship_place, list.size());
            EXPECT_EQ(list[ship_place].opcode, 0xA);
            EXPECT_EQ(list[ship_place].x, display_x(w.ship.x));
            EXPECT_EQ(list[ship_place].y, display_y(w.ship.y));
            // The default variant draws the pieces wreck at that look's scale; a live ship is
            // drawn at scale 0.
            EXPECT_EQ(list[ship_place].scale, wreck ? wreck_scale(wreck_look::pieces) : 0);

            std::size_t first_rock = ship_place + 1;
            while (first_rock < list.size() && list[first_rock].opcode != 0xA) ++first_rock;
            ASSERT_LT(first_rock, list.size());
            EXPECT_EQ(list[first_rock].x, display_x(w.rocks[0].x));
            EXPECT_EQ(list[first_rock].y, display_y(w.rocks[0].y));

            int wreck_lines = 0;
            for (std::size_t i = 0; i < list.size(); ++i) {
                const instruction& in = list[i];
                const bool in_wreck = wreck && i > ship_place && i < first_rock;
                if (in_wreck) {
                    EXPECT_EQ(in.opcode, 0xF) << i;
                }
                if (in.opcode != 0xF || in.brightness == 0) continue;
                EXPECT_TRUE(in_wreck) << "intruder " << intruder << " wreck " << wreck << " word " << i;
                EXPECT_EQ(in.brightness, 10);
                ++wreck_lines;
            }
            // The wreck is four short lines at brightness 10.
            EXPECT_EQ(wreck_lines, wreck ? 4 : 0) << intruder;
            if (wreck) {
                // No outline vector may appear anywhere, so a reader finds no heading while the
                // wreck is shown.
                for (const instruction& in : list) EXPECT_FALSE(in.opcode == 6 && in.brightness == 12);
            }
            // The tracer sees the same: short lines drawn by the list itself belong to the wreck.
            int traced_wreck_lines = 0;
            // The tracer must agree: short lines drawn by the main list are the wreck's and
            // nothing else's.
            for (const traced_line& line : trace_display_list(bytes)) {
                traced_wreck_lines += line.in_main_list && line.is_short ? 1 : 0;
            }
            EXPECT_EQ(traced_wreck_lines, wreck_lines);
        }
    }
}

// The lines the list draws itself, leaving out those of the score's and ships' subroutines.
std::vector<traced_line> lines_of_the_list(std::span<const std::uint8_t, vector_ram_size> bytes) {
    std::vector<traced_line> lines = trace_display_list(bytes);
    // Drops lines drawn inside called subroutines, such as the rocks, the intruder, digits and
    // ships left.
    std::erase_if(lines, [](const traced_line& line) { return !line.in_main_list; });
    return lines;
}

// The wreck reads as exactly one ship item, at the wreck, with no heading, and as no shot; it
// comes apart as it ages, and is gone after 60 frames.
TEST(List, WreckReadsAsAShipWithoutHeadingAndNoShot) {
    world w;
    w.frame_phase = false;
    w.ship.x = 4000;
    w.ship.y = 100;
    const double wreck_x = display_x(w.ship.x), wreck_y = display_y(w.ship.y);
    double previous_spread = -1;
    // Starting previous_spread at -1 lets the first age pass. Each later age must spread the
    // pieces strictly farther from the wreck point.
    for (const std::int32_t age : {1, 30, 59}) {  // the first frame that shows it is age 1
        w.ship.wreck_age = age;
        const auto bytes = draw(w);
        const ship_reading reading = read_ship_and_shots(read_list(bytes));
        ASSERT_TRUE(reading.ship.has_value()) << age;
        EXPECT_EQ(*reading.ship, std::pair(display_x(w.ship.x), display_y(w.ship.y))) << age;
        EXPECT_FALSE(reading.heading) << age;
        EXPECT_EQ(reading.shots, 0) << age;

        const std::vector<traced_line> lines = lines_of_the_list(bytes);
        ASSERT_EQ(lines.size(), 4u) << age;
        double spread = 0;
        for (const traced_line& line : lines) {
            EXPECT_TRUE(line.is_short);
            EXPECT_EQ(line.brightness, 10);
            const double length = std::hypot(line.x1 - line.x0, line.y1 - line.y0);
            // Every piece keeps a length between 5 and 7 units, and stays within 25 units of the
            // wreck point.
            EXPECT_GE(length, 5.0) << age;
            EXPECT_LE(length, 7.0) << age;
            const double distance = std::hypot(line.x0 - wreck_x, line.y0 - wreck_y);
            EXPECT_LE(distance, 25.0) << age;  // the pieces stay where the ship was
            spread += distance;
        }
        EXPECT_GT(spread, previous_spread) << age;
        previous_spread = spread;
    }
    // At 60 frames the wreck is no longer drawn at all.
    w.ship.wreck_age = 60;  // gone
    const auto bytes = draw(w);
    EXPECT_FALSE(read_ship_and_shots(read_list(bytes)).ship.has_value());
    EXPECT_TRUE(lines_of_the_list(bytes).empty());
}

// Every variant's wreck, in a busy frame with shots and the intruder before it, reads as one
// ship item at the wreck with the look's scale, no heading and no extra shot, and spreads out
// as it ages, near where the ship was, until its frames are over; a variant without a wreck
// draws no ship item at all.
TEST(List, EveryVariantsWreckReadsAsAShipWithoutHeadingOrNothing) {
    for (const variant& choices : variants) {
        world w = busy_world();
        w.ship.present = false;
        const double wreck_x = display_x(w.ship.x), wreck_y = display_y(w.ship.y);
        double previous_spread = -1;
        // The ages are the first frame, the middle and the last frame of the variant's wreck. A
        // variant with one wreck frame gives a middle age of 0, which the next line skips along
        // with variants that have no wreck.
        for (const std::int32_t age : {1, choices.wreck_frames / 2, choices.wreck_frames - 1}) {
            if (age < 1 || choices.wreck == wreck_look::none) continue;
            w.ship.wreck_age = age;
            const auto bytes = draw(w, {987, 3}, choices);
            const ship_reading reading = read_ship_and_shots(read_list(bytes));
            ASSERT_TRUE(reading.ship.has_value()) << choices.number << " " << age;
            EXPECT_EQ(*reading.ship, std::pair(display_x(w.ship.x), display_y(w.ship.y)));
            EXPECT_EQ(reading.ship_scale, wreck_scale(choices.wreck));
            EXPECT_FALSE(reading.heading) << choices.number << " " << age;
            EXPECT_EQ(reading.shots, 6) << choices.number << " " << age;
            double spread = 0;
            for (const traced_line& line : lines_of_the_list(bytes)) {
                // The shots are drawn by the main list as well, so their zero-length dots are left
                // out of the spread.
                if (line.brightness == 15 && line.x0 == line.x1 && line.y0 == line.y1) continue;  // a shot
                const double distance = std::hypot(line.x0 - wreck_x, line.y0 - wreck_y);
                EXPECT_LE(distance, 40.0) << choices.number << " " << age;
                spread += distance;
            }
            EXPECT_GT(spread, previous_spread) << choices.number << " " << age;
            previous_spread = spread;
        }
        // Using max with 1 means even a variant without wreck frames is checked at an age past its
        // end.
        w.ship.wreck_age = std::max(choices.wreck_frames, 1);
        EXPECT_FALSE(read_ship_and_shots(read_list(draw(w, {987, 3}, choices))).ship.has_value())
            << choices.number;
        w.ship.wreck_age = 1;
        // At age 1 a ship item appears exactly when the variant has a wreck look.
        EXPECT_EQ(read_ship_and_shots(read_list(draw(w, {987, 3}, choices))).ship.has_value(),
                  choices.wreck != wreck_look::none)
            << choices.number;
    }
}

}  // namespace
}  // namespace arcade
