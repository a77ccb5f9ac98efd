#include "extended/extended_model.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "extended/update_steps.hpp"
#include "game/random_sequence.hpp"
#include "game/simulation.hpp"
#include "model/object_tracking.hpp"
#include "model/sent_commands.hpp"

namespace quorvane {

namespace {

using namespace extended_steps;

// Where the intruder's entry goes in the list: after the leading run of shots.
std::size_t entry_index(const decoded_frame& frame) {
    std::size_t i = 0;
    while (i < frame.objects.size() && i < shot_entries && frame.objects[i].kind == object_kind::shot) ++i;
    return i;
}

// Whether the first track that takes an item in this update expects one at the display pixel
// (x, y): a rock moved on by its velocity, or an explosion where it stands.
bool first_track_expects(const world_model& tracks, std::int32_t x, std::int32_t y, std::int32_t advanced) {
    for (const track& t : tracks.tracks) {
        if (t.life <= 1) continue;
        const std::int32_t frames = t.life == life_lasting ? advanced : 0;
        const point at = wrap_position({t.x + t.vx * frames, t.y + t.vy * frames});
        const std::int32_t dx = (at.x >> 3) - x;
        const std::int32_t dy = (at.y >> 3) + 128 - y;
        return dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
    }
    return false;
}

// Whether the item at the entry's place is the intruder's entry. The intruder, or an explosion
// before the ship, or one where the last entry was, is; an explosion in a frame without the
// ship where the first rock track expects an item is that rock's.
bool entry_is_intruders(const extended_model& model, const decoded_frame& frame, std::size_t i,
                        std::int32_t advanced) {
    if (i >= frame.objects.size()) return false;
    const screen_object& item = frame.objects[i];
    if (item.kind == object_kind::intruder) return true;
    if (!is_explosion(item.kind)) return false;
    if (i + 1 < frame.objects.size() && frame.objects[i + 1].kind == object_kind::ship) return true;
    const point at{fine_x(item.x), fine_y(item.y)};
    if (model.entry_taken != 0 && near(at, {model.entry_x, model.entry_y}, 16 * advanced + 16)) return true;
    return !first_track_expects(model.rock_tracks, item.x, item.y, advanced);
}

}  // namespace

void reset_extended_model(extended_model& model) {
    model = extended_model{};
    reset_model(model.rock_tracks);
}

void update_extended_model(extended_model& model, const world_model& world, const decoded_frame& frame) {
    if (world.frame == nullptr || world.frames_advanced <= 0) return;
    game_state& state = model.observed;

    const bool known_before = state.random_pos >= 0;
    const std::int32_t position_before = state.random_pos;
    std::array<std::int8_t, rock_slots> alive_before{};
    for (std::size_t i = 0; i < rock_slots; ++i) alive_before[i] = state.rocks[i].life;
    // The elapsed frames, under the commands the server ran in them.
    for (std::int32_t n = 0; n < world.frames_advanced; ++n) {
        step_frame(state, elapsed_command(world, n));
    }
    model.frame += world.frames_advanced;
    const std::array<rock_slot, rock_slots> stepped = state.rocks;

    follow_ship(model.ship, world, frame);
    put_ship(model.ship, state);

    // The object pass of the world model, with its own reading of the entry: the rock items
    // go to this model's tracks.
    const std::size_t entry = entry_index(frame);
    const bool taken = entry_is_intruders(model, frame, entry, world.frames_advanced);
    std::size_t rocks_from = entry + (taken ? 1 : 0);
    if (rocks_from < frame.objects.size() && frame.objects[rocks_from].kind == object_kind::ship) ++rocks_from;
    model.rock_tracks.frames_advanced = world.frames_advanced;
    model.rock_tracks.frames_lost = world.frames_lost;
    update_tracks(model.rock_tracks, std::span<const screen_object>(frame.objects).subspan(std::min(rocks_from, frame.objects.size())));
    model.entry_taken = taken ? 1 : 0;
    if (taken) {
        model.entry_x = fine_x(frame.objects[entry].x);
        model.entry_y = fine_y(frame.objects[entry].y);
    }
    const auto& tracks = model.rock_tracks.tracks;
    bool refuted = false;
    for (std::size_t i = 0; i < rock_slots; ++i) {
        sync_rock(tracks[i], state.rocks[i]);
        // A fragment the model made under a known position agrees with its first sighting.
        const bool foreseen = known_before && (state.rocks[i].vx != 0 || state.rocks[i].vy != 0);
        if (known_before && !foreseen && made_fragments_near(tracks[i], alive_before, stepped)) refuted = true;
        note_fragment(model, i, tracks[i], foreseen, stepped);
        if (place_fragment(model.fragments[i], tracks[i], state.rocks[i])) continue;
        refine_new_rock(state.rocks[i], tracks[i]);
        guess_fragment(model, state.rocks[i], tracks[i]);
    }

    // A split the model made whose fragments are not where its bytes put them: the position
    // was not the game's (the intruder, say, took bytes the model could not count).
    if (refuted) {
        model.wave.random_locked = 0;
        state.random_pos = -1;
    }

    follow_shots(model, world);

    sync_intruder_and_phase(state, world);

    model.frames_in_update = world.frames_advanced;
    model.splits_in_update = 0;
    drop_false_splits(model, alive_before, stepped);
    const bool one_byte = model.observed.random_pos >= 0 && world.frames_advanced == 1 &&
                          model.observed.random_pos == (position_before + 1) % random_period;
    note_splits(model, model.rock_tracks, stepped, one_byte ? position_before : -1);
    resolve_split(model, model.rock_tracks);
    follow_random_position(model, world);
    for (std::size_t i = 0; i < rock_slots; ++i) {
        if (tracks[i].life != life_lasting || tracks[i].locked != 0) model.wave_entries[i].known = 0;
        place_wave_rock(model.wave_entries[i], tracks[i], state.rocks[i], model.frame);
    }
    for (std::size_t i = 0; i < track_count; ++i) {
        const track& t = tracks[i];
        model.track_before[i] = t.life != life_lasting ? 0 : (t.locked != 0 ? 2 : 1);
    }
    if (model.observed.random_pos >= 0) {
        model.floor_position = model.observed.random_pos;
    } else if (model.floor_position >= 0) {
        const std::int32_t counted = world.frames_advanced + model.splits_in_update * 2 * bytes_per_fragment;
        model.floor_position = (model.floor_position + counted) % random_period;
    }
    model.valid = 1;
}

}  // namespace quorvane
