// replay_screenshot_check: says whether a screenshot of a replay page shows a recorded frame.
// The frame's lines come from the arcade's own tracer (not from the page's script): each
// object's lines must be lit in the screenshot, and everything far from every line dark.
// With --view the player's view must be drawn too: a mark at each lasting track. With
// --stand-in the page is the player's live page, which draws each call it knows with a shape of
// its own centred where the call is: such an object must be lit within the box the arcade's
// shape takes, and a rock alone in its place drawn around its position to within a display
// unit; the ship and the shots, the list's own lines, must be lit as they are; the score's
// digits and the ships left are not drawn there. With
// --same-as, the canvas must also show what the canvas of another screenshot shows, at its own
// place (the page of another recording of the same game). R may be the player's own recording.
//
//   replay_screenshot_check --recording R --frame N --png P --left X --top Y --scale S [--view]
//                           [--stand-in] [--same-as P2 --other-left X2 --other-top Y2]
//
// (X, Y) is the canvas's top left corner in the screenshot's pixels and S its pixels per
// display unit. Exit code 0 when the screenshot shows the frame, 1 when it does not, 2 on a
// bad command line or unreadable input.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "arcade/game/display.hpp"
#include "arcade/replay/player_game.hpp"
#include "arcade/replay/replay_data.hpp"
#include "arcade/replay/tests/screenshot.hpp"
#include "arcade/server/recording.hpp"
#include "format/player_file.hpp"

namespace {

using namespace arcade;

// --- What the frame shows -----------------------------------------------------------------

struct shown_object {
    std::string kind;
    std::vector<traced_line> lines;
    bool called = false;  // drawn by a call, at (x, y)
    std::int32_t x = 0, y = 0;
};

std::string kind_of(std::uint16_t address) {
    if (std::find(rock_outline_address.begin(), rock_outline_address.end(), address) != rock_outline_address.end())
        return "rock";
    if (std::find(explosion_address.begin(), explosion_address.end(), address) != explosion_address.end())
        return "explosion";
    if (address == intruder_address) return "intruder";
    if (address == small_ship_address) return "ships-left glyph";
    if (address >= digit_address(0) && address < digit_address(10)) return "score digit";
    return "shape";
}

// Each call traced alone from its position, and the list's own lines: the ship (its outline
// and flame, or its wreck) and the shots.
std::vector<shown_object> shown_objects(const recorded_frame& frame) {
    std::vector<shown_object> objects;
    std::array<std::uint8_t, vector_ram_size> alone{};
    const auto put = [&](std::size_t word, std::uint16_t value) {
        alone[2 * word] = static_cast<std::uint8_t>(value & 0xFF);
        alone[2 * word + 1] = static_cast<std::uint8_t>(value >> 8);
    };
    // Calls in a row (the digits, the ships left) go on from where the one before ended.
    std::vector<list_call> calls = list_calls(frame.vector_ram());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        alone.fill(0);
        const list_call& call = calls[i];
        const auto position = position_words(call.x, call.y, call.scale);
        put(0, position[0]);
        put(1, position[1]);
        std::size_t word = 2;
        std::size_t first = i;
        while (first > 0 && calls[first - 1].x == call.x && calls[first - 1].y == call.y &&
               calls[first - 1].scale == call.scale && kind_of(calls[first - 1].address) == kind_of(call.address))
            --first;
        for (std::size_t j = first; j <= i; ++j) put(word++, call_word(calls[j].address));
        put(word, halt_word);
        const std::vector<traced_line> lines = trace_display_list(alone);
        shown_object object{kind_of(call.address), {}, true, call.x, call.y};
        // Only the lines of the last call in the row belong to this object.
        const std::vector<traced_line> before = [&] {
            if (first == i) return std::vector<traced_line>{};
            std::array<std::uint8_t, vector_ram_size> shorter = alone;
            shorter[2 * (word - 1)] = static_cast<std::uint8_t>(halt_word & 0xFF);
            shorter[2 * (word - 1) + 1] = static_cast<std::uint8_t>(halt_word >> 8);
            return trace_display_list(shorter);
        }();
        object.lines.assign(lines.begin() + static_cast<std::ptrdiff_t>(before.size()), lines.end());
        objects.push_back(std::move(object));
    }
    shown_object ship{"ship", {}};
    for (const traced_line& line : trace_display_list(frame.vector_ram().first<vector_ram_size>())) {
        if (!line.in_main_list) continue;
        if (line.x0 == line.x1 && line.y0 == line.y1 && line.brightness == 15) {
            objects.push_back({"shot", {line}});
        } else {
            ship.lines.push_back(line);
        }
    }
    if (!ship.lines.empty()) objects.push_back(std::move(ship));
    return objects;
}

struct canvas_place {
    double left = 0, top = 0, scale = 1;
    double x(double display_x) const { return left + display_x * scale; }
    double y(double display_y) const { return top + (895.0 - display_y) * scale; }
};

double distance_to_segment(double px, double py, double x0, double y0, double x1, double y1) {
    const double dx = x1 - x0, dy = y1 - y0;
    const double length2 = dx * dx + dy * dy;
    double t = length2 == 0 ? 0 : ((px - x0) * dx + (py - y0) * dy) / length2;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
}

constexpr int lit_level = 110;        // a line's core is far brighter
constexpr int dark_level = 40;        // the glow has faded to nearly nothing here
constexpr double dark_distance = 16;  // screenshot pixels from the nearest line
constexpr double lit_share = 0.85;

// Whether a point in display units is on the canvas, which shows the play field.
bool on_canvas(double x, double y) { return x >= 0 && x <= 1023 && y >= 128 && y <= 895; }

// The share of points along the object's lines with a lit pixel within 2 pixels; those off the
// canvas are not counted, and an object wholly off it counts as lit.
double lit_fraction(const screenshot& picture, const canvas_place& canvas, const shown_object& object) {
    int samples = 0, lit = 0;
    for (const traced_line& line : object.lines) {
        const double length = std::hypot(line.x1 - line.x0, line.y1 - line.y0) * canvas.scale;
        const int steps = std::max(1, static_cast<int>(length / 3));
        for (int s = 0; s <= steps; ++s) {
            const double t = static_cast<double>(s) / steps;
            const double x = line.x0 + t * (line.x1 - line.x0), y = line.y0 + t * (line.y1 - line.y0);
            if (!on_canvas(x, y)) continue;  // the part of an object over the field's edge
            const auto px = static_cast<std::int32_t>(std::lround(canvas.x(x)));
            const auto py = static_cast<std::int32_t>(std::lround(canvas.y(y)));
            int best = 0;
            for (int oy = -2; oy <= 2; ++oy)
                for (int ox = -2; ox <= 2; ++ox) best = std::max(best, picture.brightness(px + ox, py + oy));
            ++samples;
            if (best >= lit_level) ++lit;
        }
    }
    return samples == 0 ? 1 : static_cast<double>(lit) / samples;
}

// What a stand-in shape is checked by: the box the arcade's shape takes, in screenshot pixels.
struct pixel_box {
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    bool holds(double x, double y, double margin) const {
        return x >= left - margin && x <= right + margin && y >= top - margin && y <= bottom + margin;
    }
    bool meets(const pixel_box& other, double margin) const {
        return left - margin <= other.right && other.left <= right + margin && top - margin <= other.bottom &&
               other.top <= bottom + margin;
    }
};

pixel_box box_of(const canvas_place& canvas, const shown_object& object) {
    pixel_box box;
    for (const traced_line& line : object.lines) {
        for (const auto& [x, y] : {std::pair(line.x0, line.y0), std::pair(line.x1, line.y1)}) {
            box.left = std::min(box.left, canvas.x(x));
            box.right = std::max(box.right, canvas.x(x));
            box.top = std::min(box.top, canvas.y(y));
            box.bottom = std::max(box.bottom, canvas.y(y));
        }
    }
    return box;
}

bool stood_in(const shown_object& object) {
    return object.kind == "rock" || object.kind == "explosion" || object.kind == "intruder";
}

// A stand-in shape: whether anything is lit in its box, and the middle of the lit pixels there
// (the display's light, not the view's marks over it).
struct lit_in_box {
    bool lit = false;
    double x = 0, y = 0;
    bool hidden = false;  // the view's marks cover some of the box
};

// The display's light is blue-white; the player's view over it is amber.
bool under_the_view(const std::array<int, 3>& colour) { return colour[0] > colour[2] + 40; }

// Where the view is drawn over the shape, its marks hide some of the shape's light, mostly on the
// side its velocity line points to; a pixel hidden there is left out at its mirror through the
// shape's place (`middle`) too, so the light left is still drawn around that place.
lit_in_box light_in(const screenshot& picture, const pixel_box& box, double margin, const double* middle = nullptr) {
    double sum_x = 0, sum_y = 0, kept_x = 0, kept_y = 0;
    int count = 0, kept = 0;
    bool any_hidden = false;
    const auto hidden = [&](std::int32_t x, std::int32_t y) {
        return picture.brightness(x, y) >= lit_level && under_the_view(picture.colour(x, y));
    };
    for (auto y = static_cast<std::int32_t>(std::floor(box.top - margin)); y <= box.bottom + margin; ++y) {
        for (auto x = static_cast<std::int32_t>(std::floor(box.left - margin)); x <= box.right + margin; ++x) {
            if (picture.brightness(x, y) < lit_level) continue;
            if (under_the_view(picture.colour(x, y))) {
                any_hidden = true;
                continue;
            }
            // Pixel x covers [x, x + 1) of the screenshot: its middle is half a pixel on.
            sum_x += x + 0.5;
            sum_y += y + 0.5;
            ++count;
            if (middle != nullptr) {
                // Its mirror through m covers [2m - x - 1, 2m - x).
                const auto mx = static_cast<std::int32_t>(std::floor(2 * middle[0] - x - 0.5));
                const auto my = static_cast<std::int32_t>(std::floor(2 * middle[1] - y - 0.5));
                if (hidden(mx, my)) continue;
            }
            kept_x += x + 0.5;
            kept_y += y + 0.5;
            ++kept;
        }
    }
    if (count == 0) return {};
    if (kept == 0) return {true, sum_x / count, sum_y / count, any_hidden};
    return {true, kept_x / kept, kept_y / kept, any_hidden};
}

bool amber(const std::array<int, 3>& c) { return c[0] >= 150 && c[2] <= 110 && c[0] - c[2] >= 80; }

// The first game of an arcade recording, or the game of a player's own recording as its page
// shows it.
recorded_game first_game(const std::string& recording) {
    const std::vector<std::uint8_t> bytes = read_file_bytes(recording);
    if (is_player_recording(bytes)) return game_as_player_saw_it(read_player_recording(bytes)).game;
    std::vector<recorded_game> games = read_recording_file(recording);
    if (games.empty()) throw std::runtime_error(recording + " holds no game");
    return std::move(games.front());
}

// Whether the canvas of `other`, at its own place, shows what the canvas of `picture` shows:
// every pixel within a few levels of brightness.
bool same_canvas(const screenshot& picture, const canvas_place& canvas, const screenshot& other, const canvas_place& place) {
    int differing = 0, compared = 0;
    for (double dy = 0; dy < 768; dy += 1) {
        for (double dx = 0; dx < 1024; dx += 1) {
            const auto x = static_cast<std::int32_t>(std::lround(canvas.left + dx * canvas.scale));
            const auto y = static_cast<std::int32_t>(std::lround(canvas.top + dy * canvas.scale));
            const auto ox = static_cast<std::int32_t>(std::lround(place.left + dx * place.scale));
            const auto oy = static_cast<std::int32_t>(std::lround(place.top + dy * place.scale));
            const std::array<int, 3> a = picture.colour(x, y), b = other.colour(ox, oy);
            ++compared;
            if (std::abs(a[0] - b[0]) > 8 || std::abs(a[1] - b[1]) > 8 || std::abs(a[2] - b[2]) > 8) {
                if (differing < 5) std::cout << "differs from the other screenshot: display (" << dx << ", " << dy << ")\n";
                ++differing;
            }
        }
    }
    std::cout << "the same as the other screenshot: " << compared - differing << " of " << compared << " pixels\n";
    return differing == 0;
}

int check(const std::string& recording, std::int64_t frame_index, const std::string& png, const canvas_place& canvas,
          bool view_shown, bool stand_in) {
    const recorded_game game = first_game(recording);
    const auto frame = std::find_if(game.frames.begin(), game.frames.end(),
                                    [&](const recorded_frame& f) { return f.index == frame_index; });
    if (frame == game.frames.end()) throw std::runtime_error("no frame " + std::to_string(frame_index));
    const screenshot picture = read_screenshot(png);

    bool good = true;
    const std::vector<shown_object> objects = shown_objects(*frame);
    std::map<std::string, int> shown, failed;
    int failures = 0;
    std::vector<pixel_box> boxes;
    for (const shown_object& object : objects) boxes.push_back(box_of(canvas, object));
    int centred = 0;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const shown_object& object = objects[i];
        if (object.lines.empty()) continue;
        if (stand_in && object.called && !stood_in(object)) continue;  // not drawn on the live page
        ++shown[object.kind];
        if (stand_in && stood_in(object)) {
            const double place[2] = {canvas.x(object.x), canvas.y(object.y)};
            const lit_in_box light = light_in(picture, boxes[i], 2, view_shown ? place : nullptr);
            bool good_here = light.lit;
            // Alone in its place and wholly on the canvas (where the edge cuts none of it), a
            // rock's stand-in is drawn around its position.
            const pixel_box& box = boxes[i];
            const bool whole = box.left - dark_distance >= canvas.x(0) && box.right + dark_distance <= canvas.x(1023) &&
                               box.top - dark_distance >= canvas.y(895) && box.bottom + dark_distance <= canvas.y(128);
            const bool alone = object.kind == "rock" && whole && std::none_of(boxes.begin(), boxes.end(), [&](const pixel_box& other) {
                return &other != &boxes[i] && other.meets(boxes[i], dark_distance);
            });
            if (good_here && alone) {
                const double off = std::hypot(light.x - canvas.x(object.x), light.y - canvas.y(object.y)) / canvas.scale;
                ++centred;
                // Where the view's marks cover some of the shape (a target ring along a rock's
                // outline), the light left around the place is only as even as the pixels the
                // marks blend into: two units there, still far short of a shape drawn off its
                // place by its outline's origin. The same frame without the view is held to one.
                const double allowed = light.hidden ? 2.0 : 1.0;
                if (off > allowed) {
                    std::cout << "off its place: rock at display (" << object.x << ", " << object.y << ") drawn around a point "
                              << off << " display units away\n";
                    good_here = false;
                }
            }
            if (!good_here) {
                ++failed[object.kind];
                ++failures;
                if (!light.lit) std::cout << "not lit: " << object.kind << " at display (" << object.x << ", " << object.y << ")\n";
            }
            continue;
        }
        const double fraction = lit_fraction(picture, canvas, object);
        if (fraction < lit_share) {
            ++failed[object.kind];
            ++failures;
            const traced_line& first = object.lines.front();
            std::cout << "not lit: " << object.kind << " at display (" << first.x0 << ", " << first.y0 << "), "
                      << std::lround(fraction * 100) << " % of its lines\n";
        }
    }
    if (stand_in) {
        std::cout << "rocks alone in their place, drawn around it: " << centred << "\n";
        if (centred == 0) {
            std::cout << "frame " << frame_index << " shows no rock alone in its place: choose another frame\n";
            good = false;
        }
    }
    for (const char* needed : {"rock", "ship", "score digit"}) {
        if (stand_in && std::string_view(needed) == "score digit") continue;
        if (shown[needed] == 0) {
            std::cout << "frame " << frame_index << " shows no " << needed << ": choose another frame\n";
            good = false;
        }
    }
    for (const auto& [kind, count] : shown)
        std::cout << kind << ": " << count - failed[kind] << " of " << count << " lit\n";
    if (failures > 0) good = false;

    if (!view_shown) {
        // Dark away from every line: a blank screen passes the test above for no object, a
        // misdrawn one lights pixels here.
        const std::vector<traced_line> all = trace_display_list(frame->vector_ram().first<vector_ram_size>());
        int checked = 0, bright = 0;
        for (double dy = 0; dy < 768; dy += 3) {
            for (double dx = 0; dx < 1024; dx += 3) {
                const double px = canvas.left + dx * canvas.scale, py = canvas.top + dy * canvas.scale;
                double nearest = 1e9;
                for (const traced_line& line : all) {
                    nearest = std::min(nearest, distance_to_segment(px, py, canvas.x(line.x0), canvas.y(line.y0),
                                                                    canvas.x(line.x1), canvas.y(line.y1)));
                    if (nearest < dark_distance) break;
                }
                if (nearest < dark_distance) continue;
                // A stand-in shape may light its whole box.
                if (stand_in && std::any_of(boxes.begin(), boxes.end(), [&](const pixel_box& box) { return box.holds(px, py, dark_distance); }))
                    continue;
                ++checked;
                const auto x = static_cast<std::int32_t>(std::lround(px)), y = static_cast<std::int32_t>(std::lround(py));
                if (picture.brightness(x, y) > dark_level) {
                    if (bright < 5) std::cout << "lit far from any line: pixel (" << x << ", " << y << ")\n";
                    ++bright;
                }
            }
        }
        std::cout << "dark away from the lines: " << checked - bright << " of " << checked << " points\n";
        if (bright > 0) good = false;
    } else {
        // The player's view: a mark at every lasting track.
        const auto view = std::find_if(game.views.begin(), game.views.end(),
                                       [&](const believed_view& v) { return v.frame == frame_index; });
        if (view == game.views.end()) throw std::runtime_error("the recording holds no view of this frame");
        int tracks = 0, marked = 0;
        for (const believed_track& track : view->used_tracks()) {
            if (track.life != rock_alive) continue;
            ++tracks;
            const auto cx = static_cast<std::int32_t>(std::lround(canvas.x(track.x / 8.0)));
            const auto cy = static_cast<std::int32_t>(std::lround(canvas.y(track.y / 8.0 + 128)));
            bool found = false;
            for (int oy = -3; oy <= 3 && !found; ++oy)
                for (int ox = -3; ox <= 3 && !found; ++ox) found = amber(picture.colour(cx + ox, cy + oy));
            if (found) ++marked;
        }
        std::cout << "tracks marked: " << marked << " of " << tracks << "\n";
        if (tracks == 0 || marked * 5 < tracks * 4) good = false;
    }
    std::cout << (good ? "the screenshot shows frame " : "the screenshot does not show frame ") << frame_index << "\n";
    return good ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::map<std::string, std::string> options;
    bool view_shown = false;
    bool stand_in = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--view") {
            view_shown = true;
        } else if (name == "--stand-in") {
            stand_in = true;
        } else if (name.starts_with("--") && i + 1 < argc) {
            options[name.substr(2)] = argv[++i];
        } else {
            std::cerr << "replay_screenshot_check: unexpected " << name << "\n";
            return 2;
        }
    }
    try {
        for (const char* needed : {"recording", "frame", "png", "left", "top", "scale"})
            if (options.count(needed) == 0) throw std::invalid_argument(std::string("--") + needed + " is needed");
        const canvas_place canvas{std::stod(options["left"]), std::stod(options["top"]), std::stod(options["scale"])};
        int result = check(options["recording"], std::stoll(options["frame"]), options["png"], canvas, view_shown, stand_in);
        if (options.count("same-as") != 0) {
            for (const char* needed : {"other-left", "other-top"})
                if (options.count(needed) == 0) throw std::invalid_argument(std::string("--") + needed + " is needed");
            const canvas_place other{std::stod(options["other-left"]), std::stod(options["other-top"]), canvas.scale};
            if (!same_canvas(read_screenshot(options["png"]), canvas, read_screenshot(options["same-as"]), other)) result = 1;
        }
        return result;
    } catch (const std::exception& error) {
        std::cerr << "replay_screenshot_check: " << error.what() << "\n";
        return 2;
    }
}
