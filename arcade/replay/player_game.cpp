#include "arcade/replay/player_game.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "arcade/game/display.hpp"
#include "arcade/game/game.hpp"
#include "arcade/replay/replay_data.hpp"
#include "arcade/server/quantiles.hpp"

namespace arcade {

namespace {

// Where each arrival stands among the server's frames.
struct arrival_place {
    std::int64_t index = 0;
    bool newest = false;  // ahead of every frame that came before it
};

struct numbered_frames {
    std::vector<arrival_place> places;  // by position in the recording's frames
    std::map<std::uint32_t, arrival_place> by_arrival;
};

// The frame numbers are 8 bits: each frame is counted on from the newest by the signed
// difference, as the player's own world model counts; the first stands as its own number.
numbered_frames number_frames(const player_recording& recording) {
    numbered_frames numbered;
    std::int64_t newest = -1;
    std::uint8_t newest_number = 0;
    for (const frame_record& frame : recording.frames) {
        arrival_place place;
        const std::uint8_t number = frame.datagram[frame_number_offset];
        if (newest < 0) {
            place = {number == 0 ? 256 : number, true};
        } else {
            const auto ahead = static_cast<std::int8_t>(number - newest_number);
            place = {newest + ahead, ahead > 0};
        }
        if (place.newest) {
            newest = place.index;
            newest_number = number;
        }
        numbered.places.push_back(place);
        numbered.by_arrival[frame.arrival] = place;
    }
    return numbered;
}

// The frame period the frames came at, in microseconds: the median of the gaps between new
// frames, a gap over several frames divided among them.
std::int64_t frame_period(const player_recording& recording, const numbered_frames& numbered) {
    std::vector<std::int64_t> gaps;
    std::int64_t last_time = 0, last_index = -1;
    for (std::size_t k = 0; k < recording.frames.size(); ++k) {
        if (!numbered.places[k].newest) continue;
        if (last_index >= 0) gaps.push_back((recording.frames[k].time - last_time) / (numbered.places[k].index - last_index));
        last_time = recording.frames[k].time;
        last_index = numbered.places[k].index;
    }
    if (gaps.empty()) return 16'667;
    return std::max<std::int64_t>(median_of(gaps), 1);
}

// Score and ships left as the frame's display shows them: the digits it calls, in order, and
// the small ships.
void read_scoreboard(recorded_frame& frame) {
    std::int32_t score = 0;
    std::int32_t ships = 0;
    for (const list_call& call : list_calls(frame.vector_ram())) {
        if (call.address >= digit_address(0) && call.address <= digit_address(9) &&
            (call.address - digit_address_base) % digit_address_stride == 0)
            score = score * 10 + (call.address - digit_address_base) / digit_address_stride;
        if (call.address == small_ship_address) ++ships;
    }
    frame.score = score;
    frame.ships_left = ships;
}

// The player's views by the server's frame index; fire and hit frames moved with them.
std::vector<believed_view> views_by_index(const player_recording& recording, const numbered_frames& numbered) {
    std::map<std::int64_t, believed_view> by_index;
    for (believed_view view : recording.views) {
        const auto found = numbered.by_arrival.find(static_cast<std::uint32_t>(view.frame));
        if (found == numbered.by_arrival.end() || !found->second.newest) continue;
        const std::int64_t shift = found->second.index - view.frame;
        view.frame += shift;
        if (view.expects_hit) {
            view.fire_frame += shift;
            view.hit_frame += shift;
        }
        by_index[view.frame] = view;
    }
    std::vector<believed_view> views;
    for (const auto& [index, view] : by_index) views.push_back(view);
    return views;
}

// The frames missing, late and out of order, the keys by kind and the outbid frames.
player_side side_of(const player_recording& recording, const numbered_frames& numbered) {
    player_side side;
    side.left_out = recording.left_out;
    side.cut_short = recording.cut_short;
    side.server = recording.server;
    for (const key_record& key : recording.keys) ++side.keys[static_cast<std::size_t>(key.kind)];
    const std::int64_t period = frame_period(recording, numbered);
    // How far behind a steady pace each new frame came. The server's own pace may shift (a
    // server that stalls and does not catch up): a frame is late against the earliest of the
    // next half second of frames, so that only frames held back behind their successors count.
    struct came {
        std::int64_t index;
        std::int64_t time;
    };
    std::vector<came> new_frames;
    std::int64_t newest = -1;
    for (std::size_t k = 0; k < recording.frames.size(); ++k) {
        const arrival_place& place = numbered.places[k];
        if (!place.newest) {
            side.out_of_order.push_back(place.index);
            continue;
        }
        if (newest >= 0 && place.index > newest + 1) side.missing.push_back({newest + 1, place.index - 1, ""});
        newest = place.index;
        new_frames.push_back({place.index, recording.frames[k].time});
    }
    const auto behind = [&](const came& frame) {
        return frame.time - new_frames.front().time - (frame.index - new_frames.front().index) * period;
    };
    const std::size_t window = static_cast<std::size_t>(std::max<std::int64_t>(1, 500'000 / period));
    for (std::size_t k = 0; k < new_frames.size(); ++k) {
        std::int64_t pace = behind(new_frames[k]);
        for (std::size_t j = k + 1; j < std::min(new_frames.size(), k + 1 + window); ++j)
            pace = std::min(pace, behind(new_frames[j]));
        if (behind(new_frames[k]) - pace > period / 2) side.late.push_back(new_frames[k].index);
    }
    // A frame that came after a newer one may fill a gap: it is out of order, not missing.
    for (const std::int64_t index : side.out_of_order) {
        for (std::size_t g = 0; g < side.missing.size(); ++g) {
            frame_span& gap = side.missing[g];
            if (index < gap.first || index > gap.last) continue;
            const frame_span after{index + 1, gap.last, ""};
            gap.last = index - 1;
            if (after.first <= after.last) side.missing.insert(side.missing.begin() + static_cast<std::ptrdiff_t>(g) + 1, after);
            if (gap.first > gap.last) side.missing.erase(side.missing.begin() + static_cast<std::ptrdiff_t>(g));
            break;
        }
    }
    std::sort(side.out_of_order.begin(), side.out_of_order.end());
    side.out_of_order.erase(std::unique(side.out_of_order.begin(), side.out_of_order.end()), side.out_of_order.end());
    for (const outbid_record& outbid : recording.outbids) {
        const auto found = numbered.by_arrival.find(outbid.arrival);
        if (found != numbered.by_arrival.end()) side.outbid.push_back(found->second.index);
    }
    return side;
}

std::int32_t torus_distance(std::int32_t a, std::int32_t b, std::int32_t size) {
    const std::int32_t d = std::abs(a - b) % size;
    return std::min(d, size - d);
}

constexpr std::int32_t field_width = 8192, field_height = 6144;
constexpr std::int32_t pixel = 8;  // fine units to a display unit

bool within(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t reach) {
    return torus_distance(x0, x1, field_width) <= reach && torus_distance(y0, y1, field_height) <= reach;
}

// What parts the view from the true world of the same frame, or nothing.
std::string parting(const believed_view& view, const world& truth) {
    for (const believed_track& track : view.used_tracks()) {
        if (track.life != rock_alive) continue;
        const bool near_rock = std::any_of(truth.rocks.begin(), truth.rocks.end(), [&](const rock_slot& rock) {
            return rock.life == rock_alive && rock.size_class == track.size_class &&
                   within(rock.x, rock.y, track.x, track.y, pixel);
        });
        if (!near_rock) return "a track off by more than a pixel";
    }
    for (const rock_slot& rock : truth.rocks) {
        if (rock.life != rock_alive) continue;
        const bool seen = std::any_of(view.used_tracks().begin(), view.used_tracks().end(), [&](const believed_track& track) {
            return track.life != 0 && within(rock.x, rock.y, track.x, track.y, 4 * pixel);
        });
        if (!seen) return "a rock the player did not see";
    }
    const ship_state& ship = truth.ship;
    if (ship.present && ship.hyperspace_timer == 0 && ship.wreck_age < 0 &&
        (!view.ship_tracked || !within(ship.x, ship.y, view.ship_x, view.ship_y, pixel)))
        return "the ship where the player did not reckon it";
    return {};
}

void add_to_spans(std::vector<frame_span>& spans, std::int64_t index, const std::string& why) {
    if (!spans.empty() && spans.back().last + 1 == index && spans.back().why == why) {
        spans.back().last = index;
    } else {
        spans.push_back({index, index, why});
    }
}

}  // namespace

player_game game_as_player_saw_it(const player_recording& recording) {
    const numbered_frames numbered = number_frames(recording);
    player_game result;
    result.side = side_of(recording, numbered);
    result.side.alone = true;
    recorded_game& game = result.game;
    game.header.game = 1;
    game.losses_recorded = false;  // found from the display
    if (recording.frames.empty()) return result;

    // The answer to each frame: the first answer sent after it came.
    std::map<std::int64_t, std::uint8_t> answer_of;
    std::size_t next_key = 0;
    for (std::size_t k = 0; k < recording.frames.size(); ++k) {
        const std::int64_t until = k + 1 < recording.frames.size() ? recording.frames[k + 1].time : INT64_MAX;
        while (next_key < recording.keys.size() && recording.keys[next_key].time < recording.frames[k].time) ++next_key;
        for (std::size_t j = next_key; j < recording.keys.size() && recording.keys[j].time < until; ++j) {
            if (recording.keys[j].kind != sent_key_kind::answer) continue;
            answer_of.emplace(numbered.places[k].index, recording.keys[j].command);
            break;
        }
    }

    std::map<std::int64_t, const frame_record*> first_came;
    for (std::size_t k = 0; k < recording.frames.size(); ++k)
        first_came.emplace(numbered.places[k].index, &recording.frames[k]);
    const std::int64_t first = first_came.begin()->first;
    const std::int64_t last = first_came.rbegin()->first;
    const std::size_t first_here = game.frames.size();
    for (std::int64_t index = first; index <= last; ++index) {
        recorded_frame& frame = game.frames.emplace_back();
        frame.index = index;
        const auto came = first_came.find(index);
        if (came != first_came.end()) {
            frame.datagram = came->second->datagram;
            read_scoreboard(frame);
        } else {
            // Never came: an empty list, the scoreboard as it was.
            frame.datagram[0] = static_cast<std::uint8_t>(halt_word);
            frame.datagram[1] = static_cast<std::uint8_t>(halt_word >> 8);
            frame.datagram[frame_number_offset] = static_cast<std::uint8_t>(index);
            if (game.frames.size() > first_here + 1) {  // by place: the vector may have moved
                const recorded_frame& before = game.frames[game.frames.size() - 2];
                frame.score = before.score;
                frame.ships_left = before.ships_left;
            }
        }
        const auto answer = answer_of.find(index);
        frame.buttons = answer == answer_of.end() ? 0 : answer->second;
    }
    game.views = views_by_index(recording, numbered);
    return result;
}

player_game game_with_truth(const player_recording& recording, const recorded_game& truth) {
    const numbered_frames numbered = number_frames(recording);
    player_game result;
    result.side = side_of(recording, numbered);
    result.game = truth;
    result.game.views = views_by_index(recording, numbered);

    std::map<std::int64_t, const believed_view*> view_of;
    for (const believed_view& view : result.game.views) view_of[view.frame] = &view;
    game rerun(truth.header.seed, variants[static_cast<std::size_t>(std::clamp(truth.header.variant, 0, 3))]);
    std::array<std::uint8_t, vector_ram_size> drawn{};
    for (const recorded_frame& frame : truth.frames) {
        rerun.run_frame(frame.buttons);
        rerun.draw(drawn);
        if (!std::equal(drawn.begin(), drawn.end(), frame.vector_ram().begin())) {
            // The game does not run again as recorded (another arcade's build): no more truth.
            add_to_spans(result.side.parted, frame.index, "the server's game could not be run again from here");
            break;
        }
        const auto view = view_of.find(frame.index);
        if (view == view_of.end()) continue;
        const std::string why = parting(*view->second, rerun.state());
        if (!why.empty()) add_to_spans(result.side.parted, frame.index, why);
    }
    return result;
}

}  // namespace arcade
