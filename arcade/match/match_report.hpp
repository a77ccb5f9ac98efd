#pragma once

// How closely the player follows the game, measured in the match runner by comparing, frame by
// frame, the player's world model and game model with the arcade's true objects. Measuring
// only reads: the player and the game run exactly as without it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "arcade/game/game.hpp"
#include "arcade/server/server_summary.hpp"
#include "game/game_state.hpp"
#include "model/world_model.hpp"

namespace quorvane {
class frame_pipeline;
}

namespace arcade {

// A share counted as hits out of a total.
struct share {
    std::int64_t hits = 0;
    std::int64_t total = 0;

    void count(bool hit) {
        ++total;
        if (hit) ++hits;
    }
    double value() const { return total == 0 ? 0.0 : static_cast<double>(hits) / static_cast<double>(total); }
    share& operator+=(const share& other) {
        hits += other.hits;
        total += other.total;
        return *this;
    }
    bool operator==(const share&) const = default;
};

// Frames from a rock's first appearance to its lock, 1..lock_histogram_size - 1; the last
// entry counts the later ones.
inline constexpr std::size_t lock_histogram_size = 41;
// A rock's track locks in the ninth frame the rock is on screen, the first in which its sightings
// fill a track's history; a lock in any other frame is late (or, for the extended model, early).
// A rock on screen that long at a decision is settled: the model has had all it needs to know it.
inline constexpr std::int64_t settled_frames = 9;
// Prediction fidelity is also counted against the frames 1..3 after the one predicted on.
inline constexpr std::size_t prediction_offsets = 3;
// Misses are told apart by the age of what was missed: not yet shown, shown once, twice, more.
inline constexpr std::size_t miss_ages = 4;

// The figures of one game (or the sum of several). Everything here is the same for the same
// seed; decision times are kept apart, in decision_timing.
struct match_report {
    // Locked rock tracks, each frame: velocity equal to the true rock's and the fine position
    // within its grain of the true one; the failures by cause.
    share rock_tracks;
    std::int64_t tracks_outside_grain = 0;   // the true rock's velocity, a position off its grain
    std::int64_t tracks_wrong_velocity = 0;  // a live rock at the track's pixel, none that fast
    std::int64_t tracks_without_rock = 0;    // no live rock at the track's pixel at all

    // Rocks from their first frame on screen to the frame a track locked on them.
    std::array<std::int64_t, lock_histogram_size> lock_frames{};
    std::int64_t rocks_unlocked = 0;  // gone (hit or the game over) before any lock

    // Frames with the ship on screen while the model tracks it.
    share ship_pixel;    // the estimate lies in the displayed pixel
    share ship_heading;  // the heading interval holds the true heading
    share ship_exact;    // both
    share ship_velocity;  // the velocity equals the true one (not a goal: the display shows none)

    // Explosion tracks whose life equals the rock's remaining life.
    share explosion_life;
    std::int64_t explosions_without_rock = 0;  // of the misses: no exploding rock at the pixel
    // Frames in which the object pass took a rock's explosion for the intruder entry: neither
    // intruder (nor its explosion) nor ship (nor its wreck) drawn, and the first rock drawn is
    // exploding. The rocks then reach the tracks one place early, and the tracks behind restart.
    std::int64_t explosions_as_intruder = 0;

    // The predicted state of each decision against the frame it stands for: true live rocks
    // and shots in flight with a predicted one at the same display pixel.
    share rocks_predicted;
    share settled_rocks_predicted;  // of them, rocks on screen for settled_frames at the decision
    share locked_rocks_true;  // predicted locked rocks that lie on a true live rock's pixel
    share own_shots_predicted;
    share intruder_shots_predicted;
    // The rock figure against the frames 1, 2 and 3 after the decision's frame, whatever
    // the replay covered: the right offset stands out.
    std::array<share, prediction_offsets> rocks_predicted_at{};
    // The rock and intruder-shot misses by how long the thing had been on screen at the
    // frame decided on: not yet there (it appeared in one of the frames predicted), seen in
    // that frame alone, seen in it and the frame before, seen longer.
    std::array<std::int64_t, miss_ages> rocks_missed_by_age{};
    std::array<std::int64_t, miss_ages> intruder_shots_missed_by_age{};
    // Of the rocks not yet there, those of a new wave: nothing shown and no rule of the game
    // model tells of them before they appear. The rock figure without them.
    std::int64_t rocks_missed_new_wave = 0;
    share rocks_predicted_seen_waves;

    // Waves of six or more rocks locked at the true random position within their first 32
    // frames; waves in which the lock held a wrong position.
    share waves_locked;
    std::int64_t waves_locked_wrong = 0;
    // Decisions with the lock set whose random position was the true one.
    share locked_decisions_true;
    // Rock splits predicted while the lock was set: fragments with the predicted outline, size
    // and velocity; of the misses, those whose hit the prediction did not hold at all.
    share splits_predicted;
    std::int64_t splits_hit_unforeseen = 0;

    // Ships lost, by what hit them (loss_cause order), and the frame of each loss in order, with
    // the frames since that ship came back from hyperspace (-1: it had not been away).
    struct ship_loss {
        std::int64_t frame = 0;
        loss_cause cause = loss_cause::rock;
        std::int64_t since_hyperspace = -1;
        bool operator==(const ship_loss&) const = default;
    };
    std::array<std::int64_t, loss_causes> ships_lost_to{};
    std::vector<ship_loss> ship_losses;
    // Intruders that came, those the ship's own shots destroyed, and those that flew off.
    std::int64_t intruders_came = 0;
    std::int64_t intruders_shot = 0;
    std::int64_t intruders_left = 0;

    // Where the frames went, every frame of the game as it ran: the field without a rock, no
    // ship in play (a new one awaited, a wreck, hyperspace), and with rocks and a ship a shot
    // fired, every shot slot of the ship's in flight, or a slot free and no shot fired.
    std::int64_t frames_field_empty = 0;
    std::int64_t frames_no_ship = 0;
    std::int64_t frames_shot_fired = 0;
    std::int64_t frames_slots_full = 0;
    std::int64_t frames_slot_free = 0;
    // The ship's shots that ended, by how: a hit ends before its time runs out, a miss when it
    // does; and the frames they flew.
    std::int64_t hit_flights = 0;
    std::int64_t hit_flight_frames = 0;
    std::int64_t miss_flights = 0;
    std::int64_t miss_flight_frames = 0;
    // Waves from their first rock to the frame their last rock was hit, and those frames.
    std::int64_t waves_cleared = 0;
    std::int64_t wave_frames = 0;

    // Worked out from the figures above (report_figures.hpp names them all, and says how each
    // sums, reads in the text and goes to the JSON).
    std::int64_t rocks_locked() const;
    double mean_lock_frames() const;  // the later ones counted at the last entry's value
    share locked_when_settled() const;  // the rocks locked in their settled_frames-th frame
    double mean_hit_flight() const;
    double mean_miss_flight() const;
    double mean_wave_frames() const;
    match_report& operator+=(const match_report& other);
    bool operator==(const match_report&) const = default;
};

// Nanoseconds of each decision of a game, in order. Not deterministic.
struct decision_timing {
    std::vector<std::int64_t> nanoseconds;

    std::int64_t median() const;  // 0 without decisions
    std::int64_t percentile_99() const;
    std::int64_t worst() const;
    decision_timing& operator+=(const decision_timing& other);
};

// --- The checks, one object each ---------------------------------------------------------

// A fine position within its grain of the truth: the track refines a lower bound, so the
// true position lies at or beyond the estimate by less than the grain, on the wrapped axis:
// 0 <= truth - estimate < grain.
bool within_grain_x(std::int32_t estimate, std::int32_t truth, std::uint8_t grain);
bool within_grain_y(std::int32_t estimate, std::int32_t truth, std::uint8_t grain);

enum class track_check : std::uint8_t { exact, outside_grain, wrong_velocity, without_rock };

// A locked rock track against the true rocks. The track is associated with the live slot that
// lies at its display pixel and moves with its velocity: tracks take the items after the ship
// in list order and the arcade draws the rocks in slot order, so a track's index need not be
// its rock's slot, but the pixel and the velocity tie it to one rock. Two rocks can share both
// (a wave can spawn two rocks on one spot with one velocity); their tracks then lie in the order
// of their slots, so each track takes the first such slot not `taken` by an earlier track of
// the same frame. `slot` is set to the associated slot for exact and outside_grain, and marked
// taken; -1 otherwise.
track_check check_rock_track(const quorvane::track& track, const world& truth,
                             std::array<bool, rock_slot_count>& taken, int& slot);

// The heading lies in the interval from `minimum` up to `maximum`, going up modulo 256.
bool heading_within(std::uint8_t heading, std::uint8_t minimum, std::uint8_t maximum);

// --- The observer ------------------------------------------------------------------------

// The kinds of miss that the observer can describe.
enum class miss_kind : std::uint8_t {
    track_outside_grain,
    track_wrong_velocity,
    track_without_rock,
    late_lock,
    ship_pixel,
    ship_heading,
    explosion_life,
    locked_rock_predicted,
    settled_rock_predicted,
    own_shot_predicted,
    intruder_shot_predicted,
    wave_unlocked,
    lock_wrong,
    split_predicted,
    ship_velocity,  // described for the extended model only: the world model does not aim at it
};
inline constexpr std::size_t miss_kinds = 15;

// Which of the player's models an observer compares with the game: the world model and the
// decision's observed state that the first thread decides on, or the extended model beside
// them (its observed state stands for both the tracks and the ship).
enum class report_side : std::uint8_t { world, extended };

// Watches one game frame by frame and keeps its report.
class match_observer {
public:
    // With `described_misses` > 0, the first that many misses of each kind are described in
    // words, with the frame and the values on both sides.
    explicit match_observer(std::size_t described_misses = 0, report_side side = report_side::world);

    // After the game ran frame `g` (its state()), the player took that frame in and decided
    // on it. Reads both, changes neither.
    void observe(const game& game, const quorvane::frame_pipeline& player);
    // Takes the game's last counts (the frame that ends a game, with its last ship lost, is
    // never observed) and closes the waves still in their first 32 frames; rocks still unlocked
    // are not counted.
    void finish(const game& ended);
    // Every frame of the game as it ran, whether the player took it in or not: where the frames
    // went, the ship's shots' flights, the waves' frames, the intruders that left, and the ships
    // lost, each in the frame it was lost in.
    void count_frame(const game& game);

    const match_report& report() const { return report_; }
    const std::vector<std::string>& misses() const { return misses_; }

private:
    // The player's predicted state of a decision: the observed state with the commands sent
    // but not yet shown replayed, before the decision's own choice changes it.
    struct prediction {
        std::int64_t frame = std::numeric_limits<std::int64_t>::min();  // the frame decided on; none yet
        std::int32_t pending = 0;  // commands replayed: the frame it stands for is frame + pending
        bool locked = false;       // the random lock was set
        quorvane::game_state state{};
    };
    // Room for a prediction as far ahead as the longest command lag the player follows, a
    // quarter of a second each way.
    static constexpr std::size_t prediction_ring = 32;

    // The steps of observe, in its order (take_game_counts first).
    void note_births(const world& truth, std::int64_t frame, bool new_wave);
    void count_explosions_as_intruder(const game& game, const quorvane::frame_pipeline& player);
    void check_models(const world& truth, const quorvane::frame_pipeline& player,
                      const quorvane::game_state& observed, std::int64_t frame);
    void keep_prediction(const quorvane::world_model& model, const quorvane::game_state& observed, bool locked,
                         std::int64_t frame);
    void check_tracks(const world& truth, std::span<const quorvane::track> tracks, std::int64_t frame);
    void check_ship(const world& truth, const quorvane::ship_record& ship);
    void check_predictions(const world& truth, std::int64_t frame);
    // The steps of check_predictions, for one prediction: the rocks against the frames just
    // after the one decided on; the rocks, the locked rocks and the shots against the frame it
    // stands for.
    void count_rocks_at_offset(const world& truth, const prediction& made, std::int64_t offset);
    void check_predicted_rocks(const world& truth, const prediction& made);
    void check_locked_rocks(const world& truth, const prediction& made);
    void check_predicted_shots(const world& truth, const prediction& made);
    void check_splits(const world& truth, const prediction& made);
    void check_lock(const world& truth, bool locked, std::int32_t random_pos, std::int64_t frame,
                    bool new_wave, std::int32_t wave_rocks);
    void take_game_counts(const game_statistics& statistics);
    void close_wave();
    // Whether a miss of this kind is still to be described; counts it.
    bool describe(miss_kind kind);

    report_side side_ = report_side::world;
    match_report report_;
    std::int64_t frame_ = 0;  // the frame being observed
    world previous_{};
    bool have_previous_ = false;
    std::int32_t previous_waves_ = 0;
    std::array<std::int32_t, loss_causes> previous_losses_{};
    std::array<std::int64_t, rock_slot_count> birth_{};  // frame the slot's rock appeared; -1 none
    std::array<bool, rock_slot_count> born_in_wave_{};   // it appeared with a new wave
    std::array<bool, rock_slot_count> lock_seen_{};
    std::array<std::int64_t, shot_slot_count> shot_birth_{};  // frame the slot's shot appeared; -1 none
    // count_frame's own memory: the frame counted last, the shots fired by then, the frame each
    // of the ship's shots was fired in, and the frame of the wave's first rock (-1: none out).
    world counted_{};
    std::int32_t counted_shots_fired_ = 0;
    std::array<std::int64_t, shot_slot_count> flight_start_{};
    std::int64_t wave_first_rock_ = -1;
    std::array<prediction, prediction_ring> predictions_{};
    // The wave of six or more rocks still within its first 32 frames, if any.
    std::int64_t wave_start_ = -1;
    bool wave_locked_ = false;
    bool wave_locked_wrong_ = false;
    enum class lock_state : std::uint8_t { none, right, wrong };
    lock_state previous_lock_ = lock_state::none;  // the random lock of the last decision
    bool velocity_wrong_ = false;  // the ship's velocity was wrong in the last frame checked
    std::size_t described_misses_ = 0;
    std::array<std::size_t, miss_kinds> described_{};
    std::vector<std::string> misses_;
};

// --- Output ------------------------------------------------------------------------------

// The report as indented lines under a game's summary line; the decision times on a line of
// their own that starts with "  decision time" (it differs from run to run).
// The summary gives the shots fired and their hits. With `extended`, each of the model's lines
// is followed by the same line for the extended model, marked "  extended "; the game's lines
// (ships lost, intruders) come once, from `report`. The lines and their words: report_figures.hpp.
void write_report_lines(std::ostream& out, const match_report& report, const game_summary& summary,
                        const match_report* extended = nullptr);
// `thread` >= 0 names the player thread the times are of.
void write_timing_line(std::ostream& out, const decision_timing& timing, int thread = -1);

nlohmann::json to_json(const match_report& report);

}  // namespace arcade
