#include "arcade/match/match_report.hpp"

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <ostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "arcade/game/display.hpp"
#include "arcade/game/rules.hpp"
#include "arcade/match/report_figures.hpp"
#include "arcade/server/quantiles.hpp"
#include "game/simulation.hpp"
#include "model/object_tracking.hpp"
#include "player/frame_pipeline.hpp"

namespace arcade {

namespace {

// A wave is searched for its random position in its first 32 frames.
constexpr std::int64_t lock_search_frames = 32;
// Waves lighter than six large rocks are not searched.
constexpr std::int32_t lockable_wave_rocks = 6;
// How far, in fine units on each axis, a described miss looks for the things near it: eight
// display pixels round a rock or a track; round a rock that split, as far as its fragments
// fly in the frames a prediction covers.
constexpr std::int32_t near_reach = 64;
constexpr std::int32_t split_reach = 200;

bool exploding(std::int8_t life) { return life > 0 && life < rock_alive; }

// Both positions fine; the same display pixel.
bool same_pixel(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by) {
    return (wrap_x(ax) >> 3) == (wrap_x(bx) >> 3) && (wrap_y(ay) >> 3) == (wrap_y(by) >> 3);
}

// Within `reach` of each other on both axes, on the wrapped field.
bool near(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by, std::int32_t reach) {
    return std::abs(delta_x(ax, bx)) <= reach && std::abs(delta_y(ay, by)) <= reach;
}

// A predicted live rock at the true rock's pixel.
bool rock_predicted(const quorvane::game_state& predicted, const rock_slot& rock) {
    return std::any_of(predicted.rocks.begin(), predicted.rocks.end(), [&](const quorvane::rock_slot& p) {
        return p.life == quorvane::rock_alive && same_pixel(p.x, p.y, rock.x, rock.y);
    });
}

bool shot_predicted(const quorvane::game_state& predicted, const shot_slot& shot) {
    return std::any_of(predicted.shots.begin(), predicted.shots.end(), [&](const quorvane::shot_slot& p) {
        return p.life != 0 && same_pixel(p.x, p.y, shot.x, shot.y);
    });
}

// The age class of a miss: 0 when the thing appeared after the frame decided on, 1 when that
// frame showed it first, 2 when the frame before did, 3 when earlier.
std::size_t age_class(std::int64_t decided_on, std::int64_t birth) {
    if (birth < 0 || birth > decided_on) return 0;
    return static_cast<std::size_t>(std::min<std::int64_t>(decided_on - birth + 1, miss_ages - 1));
}

std::int32_t torus_distance(const rock_slot& a, const rock_slot& b) {
    return std::abs(delta_x(a.x, b.x)) + std::abs(delta_y(a.y, b.y));
}

std::ostream& operator<<(std::ostream& out, const rock_slot& r) {
    return out << "(" << r.x << ", " << r.y << ") v(" << r.vx << ", " << r.vy << ") life " << int{r.life}
               << " size " << int{r.size_class} << " kind " << int{r.kind_index};
}

std::ostream& operator<<(std::ostream& out, const quorvane::rock_slot& r) {
    return out << "(" << r.x << ", " << r.y << ") v(" << r.vx << ", " << r.vy << ") life " << int{r.life}
               << " size " << int{r.size_class} << " kind " << int{r.kind_index} << " grain "
               << int{r.x_grain} << "/" << int{r.y_grain} << (r.locked != 0 ? " locked" : "");
}

std::ostream& operator<<(std::ostream& out, const quorvane::track& t) {
    return out << "(" << t.x << ", " << t.y << ") v(" << t.vx << ", " << t.vy << ") life " << int{t.life}
               << " grain " << int{t.x_grain} << "/" << int{t.y_grain} << " kind " << int{t.kind_index}
               << (t.locked != 0 ? " locked" : "");
}

std::ostream& operator<<(std::ostream& out, const shot_slot& s) {
    return out << "(" << s.x << ", " << s.y << ") v(" << s.vx << ", " << s.vy << ") life " << s.life;
}

std::ostream& operator<<(std::ostream& out, const quorvane::shot_slot& s) {
    return out << "(" << s.x << ", " << s.y << ") v(" << s.vx << ", " << s.vy << ") life " << s.life
               << " seen " << s.seen;
}

// The true rocks near a position.
void list_rocks_near(std::ostream& out, const world& truth, std::int32_t x, std::int32_t y) {
    for (std::size_t r = 0; r < truth.rocks.size(); ++r) {
        const rock_slot& rock = truth.rocks[r];
        if (rock.life != 0 && near(rock.x, rock.y, x, y, near_reach)) out << "; slot " << r << " " << rock;
    }
}

nlohmann::json share_json(const share& s) {
    nlohmann::json j = {{"hits", s.hits}, {"total", s.total}};
    j["share"] = s.total == 0 ? nlohmann::json(nullptr) : nlohmann::json(s.value());
    return j;
}

// "99.87 %", rounded down so that only a share without misses reads 100.00 %.
struct percent {
    const share& s;
};
std::ostream& operator<<(std::ostream& out, const percent& p) {
    if (p.s.total == 0) return out << "-";
    const std::int64_t hundredths = p.s.hits * 10000 / p.s.total;
    return out << hundredths / 100 << "." << std::setw(2) << std::setfill('0') << hundredths % 100 << " %";
}
// "99.87 % of 1234"
struct percent_of {
    const share& s;
};
std::ostream& operator<<(std::ostream& out, const percent_of& p) {
    return out << percent{p.s} << " of " << p.s.total;
}

}  // namespace

// --- Sums --------------------------------------------------------------------------------

std::int64_t match_report::rocks_locked() const {
    std::int64_t n = 0;
    for (std::int64_t count : lock_frames) n += count;
    return n;
}

double match_report::mean_lock_frames() const {
    const std::int64_t n = rocks_locked();
    if (n == 0) return 0.0;
    std::int64_t frames = 0;
    for (std::size_t i = 0; i < lock_frames.size(); ++i) frames += lock_frames[i] * static_cast<std::int64_t>(i);
    return static_cast<double>(frames) / static_cast<double>(n);
}

namespace {

double mean_of(std::int64_t sum, std::int64_t count) {
    return count == 0 ? 0.0 : static_cast<double>(sum) / static_cast<double>(count);
}

}  // namespace

double match_report::mean_hit_flight() const { return mean_of(hit_flight_frames, hit_flights); }
double match_report::mean_miss_flight() const { return mean_of(miss_flight_frames, miss_flights); }
double match_report::mean_wave_frames() const { return mean_of(wave_frames, waves_cleared); }

share match_report::locked_when_settled() const {
    return {lock_frames[static_cast<std::size_t>(settled_frames)], rocks_locked()};
}

namespace {

void add(std::int64_t& sum, std::int64_t figure) { sum += figure; }
void add(share& sum, const share& figure) { sum += figure; }
template <typename Value, std::size_t size>
void add(std::array<Value, size>& sum, const std::array<Value, size>& figure) {
    for (std::size_t i = 0; i < size; ++i) add(sum[i], figure[i]);
}
void add(std::vector<match_report::ship_loss>& sum, const std::vector<match_report::ship_loss>& figure) {
    sum.insert(sum.end(), figure.begin(), figure.end());
}

}  // namespace

match_report& match_report::operator+=(const match_report& other) {
    for_each_figure([&](const auto& figure) {
        if constexpr (is_kept<std::remove_cvref_t<decltype(figure)>>) add(this->*figure.field, other.*figure.field);
    });
    return *this;
}

std::int64_t decision_timing::median() const {
    std::vector<std::int64_t> samples = nanoseconds;
    return median_of(samples);
}

std::int64_t decision_timing::percentile_99() const {
    std::vector<std::int64_t> samples = nanoseconds;
    return percentile_99_of(samples);
}

std::int64_t decision_timing::worst() const {
    return nanoseconds.empty() ? 0 : *std::max_element(nanoseconds.begin(), nanoseconds.end());
}

decision_timing& decision_timing::operator+=(const decision_timing& other) {
    nanoseconds.insert(nanoseconds.end(), other.nanoseconds.begin(), other.nanoseconds.end());
    return *this;
}

// --- Checks ------------------------------------------------------------------------------

bool within_grain_x(std::int32_t estimate, std::int32_t truth, std::uint8_t grain) {
    const std::int32_t ahead = delta_x(truth, estimate);
    return ahead >= 0 && ahead < grain;
}

bool within_grain_y(std::int32_t estimate, std::int32_t truth, std::uint8_t grain) {
    const std::int32_t ahead = delta_y(truth, estimate);
    return ahead >= 0 && ahead < grain;
}

track_check check_rock_track(const quorvane::track& track, const world& truth,
                             std::array<bool, rock_slot_count>& taken, int& slot) {
    slot = -1;
    bool at_pixel = false;
    for (std::size_t r = 0; r < truth.rocks.size(); ++r) {
        const rock_slot& rock = truth.rocks[r];
        if (rock.life != rock_alive || !same_pixel(track.x, track.y, rock.x, rock.y)) continue;
        at_pixel = true;
        if (rock.vx != track.vx || rock.vy != track.vy || taken[r]) continue;
        slot = static_cast<int>(r);
        taken[r] = true;
        const bool exact =
            within_grain_x(track.x, rock.x, track.x_grain) && within_grain_y(track.y, rock.y, track.y_grain);
        return exact ? track_check::exact : track_check::outside_grain;
    }
    return at_pixel ? track_check::wrong_velocity : track_check::without_rock;
}

bool heading_within(std::uint8_t heading, std::uint8_t minimum, std::uint8_t maximum) {
    return static_cast<std::uint8_t>(heading - minimum) <= static_cast<std::uint8_t>(maximum - minimum);
}

// --- The observer ------------------------------------------------------------------------

match_observer::match_observer(std::size_t described_misses, report_side side)
    : side_(side), described_misses_(described_misses) {
    birth_.fill(-1);
    shot_birth_.fill(-1);
    flight_start_.fill(-1);
}

bool match_observer::describe(miss_kind kind) {
    std::size_t& described = described_[static_cast<std::size_t>(kind)];
    if (described >= described_misses_) return false;
    ++described;
    return true;
}

void match_observer::observe(const game& game, const quorvane::frame_pipeline& player) {
    const world& truth = game.state();
    const std::int64_t frame = game.statistics().frames;
    const std::int32_t waves = game.statistics().waves;
    const bool new_wave = waves != previous_waves_;
    const bool extended = side_ == report_side::extended;
    const quorvane::game_state& observed = extended ? player.extended.observed : player.decision.observed;
    frame_ = frame;

    take_game_counts(game.statistics());
    note_births(truth, frame, new_wave);
    count_explosions_as_intruder(game, player);
    check_models(truth, player, observed, frame);
    check_predictions(truth, frame);
    const bool locked = extended ? observed.random_pos >= 0 : player.decision.random_locked != 0;
    check_lock(truth, locked, observed.random_pos, frame, new_wave, new_wave ? wave_size(waves) : 0);
    keep_prediction(player.world, observed, locked, frame);

    previous_ = truth;
    have_previous_ = true;
    previous_waves_ = waves;
}

void match_observer::note_births(const world& truth, std::int64_t frame, bool new_wave) {
    // Each rock is born in the first frame its slot shows it alive; a slot that stops being
    // alive (hit) before a track locked on it counts as unlocked.
    for (std::size_t r = 0; r < truth.rocks.size(); ++r) {
        const bool alive = truth.rocks[r].life == rock_alive;
        const bool was_alive = have_previous_ && previous_.rocks[r].life == rock_alive;
        if (alive && !was_alive) {
            birth_[r] = frame;
            born_in_wave_[r] = new_wave;
            lock_seen_[r] = false;
        } else if (!alive && was_alive && !lock_seen_[r]) {
            ++report_.rocks_unlocked;
        }
    }

    // A shot is new in a frame where its slot was free or its life went up (the slot was
    // freed and taken again between two frames).
    for (std::size_t s = 0; s < truth.shots.size(); ++s) {
        const std::int32_t life = truth.shots[s].life;
        const std::int32_t before = have_previous_ ? previous_.shots[s].life : 0;
        if (life == 0) {
            shot_birth_[s] = -1;
        } else if (before == 0 || life > before) {
            shot_birth_[s] = frame;
        }
    }
}

void match_observer::count_explosions_as_intruder(const game& game, const quorvane::frame_pipeline& player) {
    const world& truth = game.state();
    const auto first_used = std::find_if(truth.rocks.begin(), truth.rocks.end(),
                                         [](const rock_slot& rock) { return rock.life != 0; });
    // The extended model reads such an explosion as a rock's when it recognises it.
    if (!truth.intruder.present && truth.intruder.explosion == 0 && !truth.ship.present &&
        !wreck_shown(truth.ship, game.choices()) && first_used != truth.rocks.end() && exploding(first_used->life) &&
        (side_ != report_side::extended || player.extended.entry_taken != 0)) {
        ++report_.explosions_as_intruder;
    }
}

void match_observer::check_models(const world& truth, const quorvane::frame_pipeline& player,
                                  const quorvane::game_state& observed, std::int64_t frame) {
    const quorvane::world_model& model = player.world;
    // The model took this very frame in (it always does here: nothing is lost).
    if (model.frame == nullptr || model.frames_advanced <= 0) return;
    if (side_ != report_side::extended) {
        check_tracks(truth, model.tracks, frame);
        check_ship(truth, model.ship);
        return;
    }
    // The extended model's rocks and ship, as tracks and a ship record.
    std::array<quorvane::track, quorvane::track_count> tracks{};
    for (std::size_t i = 0; i < tracks.size(); ++i) quorvane::put_rock_on_track(observed.rocks[i], tracks[i]);
    check_tracks(truth, tracks, frame);
    const quorvane::ship_estimate& ship = player.extended.ship;
    check_ship(truth, {observed.ship_x, observed.ship_y, observed.ship_vx, observed.ship_vy, ship.heading_min,
                       ship.heading_max, observed.ship_present});
}

// The prediction this decision worked from, kept for the frame it stands for. The decision's
// predicted state is predicted_from(observed, the commands sent) (the planner's likewise, from
// the extended model's observed state); choose_keys then changes only that state, so the same
// call here gives the one it started from. The frame it stands for, by the server's latch:
// frame f runs with the command latched at the tick before (the answer to frame f - 2, ping
// f - 2 here) and echoes ping f - 1, the newest key received after frame f - 1; so the command
// of ping p acts in the frame that first echoes p + 1. The decision on frame f (echo f - 1,
// next_ping f + 1) replays pings f - 1 and f, which act in frames f + 1 and f + 2: it predicts
// frame f + pending, normally f + 2. The report also counts the rocks against frames f + 1 and
// f + 3, where nearly every moving rock is a pixel off.
void match_observer::keep_prediction(const quorvane::world_model& model, const quorvane::game_state& observed,
                                     bool locked, std::int64_t frame) {
    if (model.frame == nullptr) return;
    prediction& made = predictions_[static_cast<std::size_t>(frame) % prediction_ring];
    made.frame = frame;
    made.locked = locked;
    made.state = quorvane::predicted_from(observed, model.snapshot, &made.pending);
}

// A loss shows in the game's counts from the frame it happened in; with frames skipped (a faulty
// network) it is dated to the next frame observed.
void match_observer::count_frame(const game& game) {
    const world& now = game.state();
    const game_statistics& statistics = game.statistics();
    const std::int64_t frame = statistics.frames;
    // Ships lost in the frame they were lost in, whether the player took that frame in or not.
    take_game_counts(statistics);

    const bool rocks_out = any_rock_alive(now);
    const bool shot_fired = statistics.shots_fired > counted_shots_fired_;
    bool slots_full = true;
    for (std::size_t s = first_ship_shot; s < shot_slot_count; ++s) slots_full = slots_full && now.shots[s].life > 0;
    if (!rocks_out) {
        ++report_.frames_field_empty;
    } else if (!now.ship.present) {
        ++report_.frames_no_ship;
    } else if (shot_fired) {
        ++report_.frames_shot_fired;
    } else if (slots_full) {
        ++report_.frames_slots_full;
    } else {
        ++report_.frames_slot_free;
    }

    // A shot goes one frame of its life down each frame it flies; a slot whose life went up was
    // fired again, in the frame its shot before it ended. A shot that ends with more than one frame
    // of life left hit something.
    for (std::size_t s = first_ship_shot; s < shot_slot_count; ++s) {
        const std::int32_t before = counted_.shots[s].life;
        const std::int32_t life = now.shots[s].life;
        const bool fired = life > std::max(before - 1, 0);
        if (before > 0 && (life == 0 || fired) && flight_start_[s] >= 0) {
            const std::int64_t flew = frame - flight_start_[s];
            if (before > 1) {
                ++report_.hit_flights;
                report_.hit_flight_frames += flew;
            } else {
                ++report_.miss_flights;
                report_.miss_flight_frames += flew;
            }
        }
        if (fired) flight_start_[s] = frame;
        if (life == 0) flight_start_[s] = -1;
    }

    if (rocks_out && wave_first_rock_ < 0) wave_first_rock_ = frame;
    if (!rocks_out && wave_first_rock_ >= 0) {
        ++report_.waves_cleared;
        report_.wave_frames += frame - wave_first_rock_;
        wave_first_rock_ = -1;
    }
    // An intruder gone without its explosion flew off.
    if (counted_.intruder.present && !now.intruder.present && now.intruder.explosion == 0) ++report_.intruders_left;

    counted_ = now;
    counted_shots_fired_ = statistics.shots_fired;
}

void match_observer::take_game_counts(const game_statistics& statistics) {
    // At a round trip the frame the player takes in is some ticks older than the tick that
    // counted the losses: its counts take nothing back.
    for (std::size_t c = 0; c < loss_causes; ++c) {
        const std::int32_t lost = statistics.ships_lost_to[c];
        for (; previous_losses_[c] < lost; ++previous_losses_[c]) {
            ++report_.ships_lost_to[c];
            const std::int64_t since_hyperspace =
                statistics.ship_back_frame < 0 ? -1 : statistics.frames - statistics.ship_back_frame;
            report_.ship_losses.push_back({statistics.frames, static_cast<loss_cause>(c), since_hyperspace});
        }
    }
    report_.intruders_came = statistics.intruders;
    report_.intruders_shot = statistics.intruders_shot;
}

void match_observer::finish(const game& ended) {
    take_game_counts(ended.statistics());
    close_wave();
}

void match_observer::check_tracks(const world& truth, std::span<const quorvane::track> tracks,
                                  std::int64_t frame) {
    std::array<bool, rock_slot_count> taken{};
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const quorvane::track& track = tracks[t];
        // A locked track that is still lasting passed its check in this update: a failed
        // check restarts it unlocked.
        if (track.life == quorvane::life_lasting && track.locked != 0) {
            int slot = -1;
            const track_check result = check_rock_track(track, truth, taken, slot);
            report_.rock_tracks.count(result == track_check::exact);
            miss_kind kind = miss_kind::track_outside_grain;
            switch (result) {
                case track_check::exact: break;
                case track_check::outside_grain: ++report_.tracks_outside_grain; break;
                case track_check::wrong_velocity:
                    ++report_.tracks_wrong_velocity;
                    kind = miss_kind::track_wrong_velocity;
                    break;
                case track_check::without_rock:
                    ++report_.tracks_without_rock;
                    kind = miss_kind::track_without_rock;
                    break;
            }
            if (result != track_check::exact && describe(kind)) {
                std::ostringstream text;
                text << "frame " << frame << ": track " << t << " " << track << "; true rocks near";
                list_rocks_near(text, truth, track.x, track.y);
                misses_.push_back(text.str());
            }
            const auto r = static_cast<std::size_t>(slot);
            if (slot >= 0 && !lock_seen_[r] && birth_[r] >= 0) {
                lock_seen_[r] = true;
                const std::int64_t frames = frame - birth_[r] + 1;
                const auto entry = static_cast<std::size_t>(
                    std::clamp<std::int64_t>(frames, 0, static_cast<std::int64_t>(lock_histogram_size) - 1));
                ++report_.lock_frames[entry];
                if (frames != settled_frames && describe(miss_kind::late_lock)) {
                    std::ostringstream text;
                    text << "frame " << frame << ": track " << t << " locked on slot " << slot << " "
                         << truth.rocks[r] << " " << frames << " frames after it appeared";
                    misses_.push_back(text.str());
                }
            }
        } else if (exploding(track.life)) {
            // Explosions do not move: the exploding slot at the track's pixel is its rock.
            bool at_pixel = false;
            bool same_life = false;
            for (const rock_slot& rock : truth.rocks) {
                if (!exploding(rock.life) || !same_pixel(track.x, track.y, rock.x, rock.y)) continue;
                at_pixel = true;
                if (rock.life == track.life) same_life = true;
            }
            report_.explosion_life.count(same_life);
            if (!at_pixel) ++report_.explosions_without_rock;
            if (!same_life && describe(miss_kind::explosion_life)) {
                std::ostringstream text;
                text << "frame " << frame << ": explosion track " << t << " " << track << "; true rocks near";
                list_rocks_near(text, truth, track.x, track.y);
                misses_.push_back(text.str());
            }
        }
    }
}

void match_observer::check_ship(const world& truth, const quorvane::ship_record& ship) {
    if (!truth.ship.present || ship.tracked == 0) return;
    const bool pixel = same_pixel(ship.x, ship.y, truth.ship.x, truth.ship.y);
    const bool heading = heading_within(truth.ship.heading, ship.heading_min, ship.heading_max);
    report_.ship_pixel.count(pixel);
    report_.ship_heading.count(heading);
    report_.ship_exact.count(pixel && heading);
    report_.ship_velocity.count(ship.vx == truth.ship.vx && ship.vy == truth.ship.vy);
    const bool velocity = ship.vx == truth.ship.vx && ship.vy == truth.ship.vy;
    if ((!pixel && describe(miss_kind::ship_pixel)) || (!heading && describe(miss_kind::ship_heading)) ||
        (!velocity && !velocity_wrong_ && side_ == report_side::extended && describe(miss_kind::ship_velocity))) {
        std::ostringstream text;
        text << "frame " << frame_ << ": ship estimate (" << ship.x << ", " << ship.y << ") v(" << ship.vx << ", "
             << ship.vy << ") heading " << int{ship.heading_min} << ".." << int{ship.heading_max} << "; true ("
             << truth.ship.x << ", " << truth.ship.y << ") v(" << truth.ship.vx << ", " << truth.ship.vy
             << ") heading " << int{truth.ship.heading};
        misses_.push_back(text.str());
    }
    velocity_wrong_ = !velocity;
}

// Every prediction is checked against the frame it stands for; the rocks also against the
// first few frames after the one decided on.
void match_observer::check_predictions(const world& truth, std::int64_t frame) {
    for (std::int64_t offset = 1; offset < static_cast<std::int64_t>(prediction_ring); ++offset) {
        const prediction& made = predictions_[static_cast<std::size_t>(frame - offset) % prediction_ring];
        if (made.frame != frame - offset) continue;
        if (offset <= static_cast<std::int64_t>(prediction_offsets)) count_rocks_at_offset(truth, made, offset);
        if (made.pending != offset) continue;  // it stands for another frame
        check_predicted_rocks(truth, made);
        check_locked_rocks(truth, made);
        check_predicted_shots(truth, made);
        if (made.locked && have_previous_) check_splits(truth, made);
    }
}

void match_observer::count_rocks_at_offset(const world& truth, const prediction& made, std::int64_t offset) {
    share& at_offset = report_.rocks_predicted_at[static_cast<std::size_t>(offset - 1)];
    for (const rock_slot& rock : truth.rocks) {
        if (rock.life == rock_alive) at_offset.count(rock_predicted(made.state, rock));
    }
}

// The true live rocks against the prediction for this frame, the misses told apart by the
// rock's age at the decision and by the wave it came with.
void match_observer::check_predicted_rocks(const world& truth, const prediction& made) {
    for (std::size_t r = 0; r < truth.rocks.size(); ++r) {
        const rock_slot& rock = truth.rocks[r];
        if (rock.life != rock_alive) continue;
        const bool hit = rock_predicted(made.state, rock);
        report_.rocks_predicted.count(hit);
        if (!hit) ++report_.rocks_missed_by_age[age_class(made.frame, birth_[r])];
        const bool unseen_wave = birth_[r] > made.frame && born_in_wave_[r];
        if (!hit && unseen_wave) ++report_.rocks_missed_new_wave;
        if (!unseen_wave) report_.rocks_predicted_seen_waves.count(hit);
        if (made.frame - birth_[r] + 1 < settled_frames) continue;
        report_.settled_rocks_predicted.count(hit);
        if (!hit && describe(miss_kind::settled_rock_predicted)) {
            std::ostringstream text;
            text << "frame " << frame_ << ", predicted on frame " << made.frame << ": true rock " << r << " " << rock
                 << " on screen since frame " << birth_[r] << "; predicted rocks near";
            for (std::size_t q = 0; q < made.state.rocks.size(); ++q) {
                const quorvane::rock_slot& p = made.state.rocks[q];
                if (p.life != 0 && near(p.x, p.y, rock.x, rock.y, near_reach)) text << "; " << q << " " << p;
            }
            misses_.push_back(text.str());
        }
    }
}

// The predicted locked rocks against the true live rocks: each should lie on one.
void match_observer::check_locked_rocks(const world& truth, const prediction& made) {
    for (std::size_t i = 0; i < made.state.rocks.size(); ++i) {
        const quorvane::rock_slot& p = made.state.rocks[i];
        if (p.life != quorvane::rock_alive || p.locked == 0) continue;
        const bool on_rock = std::any_of(truth.rocks.begin(), truth.rocks.end(), [&](const rock_slot& rock) {
            return rock.life == rock_alive && same_pixel(p.x, p.y, rock.x, rock.y);
        });
        report_.locked_rocks_true.count(on_rock);
        if (!on_rock && describe(miss_kind::locked_rock_predicted)) {
            std::ostringstream text;
            text << "frame " << frame_ << ", predicted on frame " << made.frame << ": model rock " << i << " " << p
                 << "; true rocks near";
            list_rocks_near(text, truth, p.x, p.y);
            misses_.push_back(text.str());
        }
    }
}

// The true shots in flight against the prediction for this frame, the ship's own apart from
// the intruder's.
void match_observer::check_predicted_shots(const world& truth, const prediction& made) {
    for (std::size_t s = 0; s < truth.shots.size(); ++s) {
        if (truth.shots[s].life == 0) continue;
        const bool own = s >= first_ship_shot;
        const bool hit = shot_predicted(made.state, truth.shots[s]);
        (own ? report_.own_shots_predicted : report_.intruder_shots_predicted).count(hit);
        if (!hit && !own) ++report_.intruder_shots_missed_by_age[age_class(made.frame, shot_birth_[s])];
        if (!hit && describe(own ? miss_kind::own_shot_predicted : miss_kind::intruder_shot_predicted)) {
            std::ostringstream text;
            text << "frame " << frame_ << ", predicted on frame " << made.frame << ": true shot " << s << " "
                 << truth.shots[s] << " shown since frame " << shot_birth_[s] << "; predicted shots";
            for (std::size_t q = 0; q < made.state.shots.size(); ++q) {
                if (made.state.shots[q].life != 0) text << "; " << q << " " << made.state.shots[q];
            }
            text << "; ship predicted (" << made.state.ship_x << ", " << made.state.ship_y << ") v("
                 << made.state.ship_vx << ", " << made.state.ship_vy << ") heading " << int{made.state.ship_heading}
                 << ", true (" << truth.ship.x << ", " << truth.ship.y << ") v(" << truth.ship.vx << ", "
                 << truth.ship.vy << ") heading " << int{truth.ship.heading};
            misses_.push_back(text.str());
        }
    }
}

// Rocks hit in this frame and the fragments that appeared in it. A fragment belongs to the
// nearest rock hit in the same frame: it starts at its parent's position moved by at most 62
// fine units across and one step of its velocity, and two rocks split in one frame lie
// further apart than that.
void match_observer::check_splits(const world& truth, const prediction& made) {
    std::array<int, rock_slot_count> parent_of{};
    parent_of.fill(-1);
    bool any_parent = false;
    for (std::size_t f = 0; f < truth.rocks.size(); ++f) {
        if (truth.rocks[f].life != rock_alive || previous_.rocks[f].life == rock_alive) continue;
        std::int32_t nearest = std::numeric_limits<std::int32_t>::max();
        for (std::size_t p = 0; p < truth.rocks.size(); ++p) {
            if (previous_.rocks[p].life != rock_alive || !exploding(truth.rocks[p].life)) continue;
            const std::int32_t distance = torus_distance(truth.rocks[f], truth.rocks[p]);
            if (distance < nearest) {
                nearest = distance;
                parent_of[f] = static_cast<int>(p);
                any_parent = true;
            }
        }
    }
    if (!any_parent) return;  // new rocks without a hit: a wave

    for (std::size_t p = 0; p < truth.rocks.size(); ++p) {
        bool has_fragment = false;
        bool fragments_right = true;
        for (std::size_t f = 0; f < truth.rocks.size(); ++f) {
            if (parent_of[f] != static_cast<int>(p)) continue;
            has_fragment = true;
            const rock_slot& fragment = truth.rocks[f];
            fragments_right = fragments_right &&
                std::any_of(made.state.rocks.begin(), made.state.rocks.end(), [&](const quorvane::rock_slot& q) {
                    return q.life == quorvane::rock_alive && q.kind_index == fragment.kind_index &&
                           q.size_class == fragment.size_class && q.vx == fragment.vx && q.vy == fragment.vy;
                });
        }
        if (!has_fragment) continue;
        report_.splits_predicted.count(fragments_right);
        if (fragments_right) continue;
        const rock_slot& parent = truth.rocks[p];
        const bool hit_foreseen =
            std::any_of(made.state.rocks.begin(), made.state.rocks.end(), [&](const quorvane::rock_slot& q) {
                return q.life == parent.life && same_pixel(q.x, q.y, parent.x, parent.y);
            });
        if (!hit_foreseen) ++report_.splits_hit_unforeseen;
        if (describe(miss_kind::split_predicted)) {
            std::ostringstream text;
            text << "frame " << frame_ << ", predicted on frame " << made.frame << " at random position "
                 << made.state.random_pos << ": slot " << p << " " << parent << " split, hit "
                 << (hit_foreseen ? "foreseen" : "unforeseen") << "; fragments";
            for (std::size_t f = 0; f < truth.rocks.size(); ++f) {
                if (parent_of[f] == static_cast<int>(p)) text << "; slot " << f << " " << truth.rocks[f];
            }
            text << "; predicted new rocks";
            for (std::size_t q = 0; q < made.state.rocks.size(); ++q) {
                const quorvane::rock_slot& r = made.state.rocks[q];
                if (r.life == quorvane::rock_alive && near(r.x, r.y, parent.x, parent.y, split_reach))
                    text << "; " << q << " " << r;
            }
            misses_.push_back(text.str());
        }
    }
}

void match_observer::check_lock(const world& truth, bool locked, std::int32_t random_pos, std::int64_t frame,
                                bool new_wave, std::int32_t wave_rocks) {
    if (wave_start_ >= 0 && frame - wave_start_ >= lock_search_frames) close_wave();
    if (new_wave) {
        close_wave();
        if (wave_rocks >= lockable_wave_rocks) {
            wave_start_ = frame;
            wave_locked_ = false;
            wave_locked_wrong_ = false;
        }
    }
    if (locked) {
        // The observed state stands for this frame: its position is that of the next byte
        // the game takes, as the game's own.
        const bool right = random_pos == truth.random_pos;
        report_.locked_decisions_true.count(right);
        if (!right && previous_lock_ != lock_state::wrong && describe(miss_kind::lock_wrong)) {
            std::ostringstream text;
            text << "frame " << frame << ": locked at random position " << random_pos
                 << ", the game's is " << truth.random_pos << " (the frame before "
                 << (previous_lock_ == lock_state::right ? "it was right)" : "it was not locked)");
            misses_.push_back(text.str());
        }
        previous_lock_ = right ? lock_state::right : lock_state::wrong;
        if (wave_start_ >= 0) (right ? wave_locked_ : wave_locked_wrong_) = true;
    }
    if (!locked) previous_lock_ = lock_state::none;
    if (wave_start_ >= 0 && frame - wave_start_ + 1 >= lock_search_frames) close_wave();
}

void match_observer::close_wave() {
    if (wave_start_ < 0) return;
    report_.waves_locked.count(wave_locked_);
    if (!wave_locked_ && describe(miss_kind::wave_unlocked)) {
        std::ostringstream text;
        text << "wave from frame " << wave_start_ << ": not locked in its first " << lock_search_frames
             << " frames" << (wave_locked_wrong_ ? " (locked at a wrong position)" : "");
        misses_.push_back(text.str());
    }
    if (wave_locked_wrong_) ++report_.waves_locked_wrong;
    wave_start_ = -1;
}

// --- Output ------------------------------------------------------------------------------

namespace {

void show(std::ostream& out, std::int64_t count, shown) { out << count; }

void show(std::ostream& out, double value, shown) { out << std::fixed << std::setprecision(2) << value; }

void show(std::ostream& out, const share& s, shown how) {
    if (how == shown::percent) {
        out << percent{s};
    } else if (how == shown::percent_of) {
        out << percent_of{s};
    } else {
        out << s.hits << " of " << s.total << " (" << percent{s};
    }
}

void show(std::ostream& out, const std::array<share, prediction_offsets>& shares, shown) {
    for (std::size_t i = 0; i < shares.size(); ++i) out << (i == 0 ? "" : " / ") << percent{shares[i]};
}

template <std::size_t size>
void show(std::ostream& out, const std::array<std::int64_t, size>& counts, shown how) {
    if (how == shown::counts) {
        for (std::size_t i = 0; i < size; ++i) out << (i == 0 ? "" : "/") << counts[i];
    } else if (how == shown::by_cause) {
        for (std::size_t c = 0; c < size; ++c)
            out << (c == 0 ? "" : ", ") << loss_cause_name(static_cast<loss_cause>(c)) << " " << counts[c];
    } else {
        out << "[";
        bool first = true;
        for (std::size_t i = 0; i < size; ++i) {
            if (counts[i] == 0) continue;
            out << (first ? "" : " ") << i << (i + 1 == size ? "+" : "") << ":" << counts[i];
            first = false;
        }
        out << "]";
    }
}

void show(std::ostream& out, const std::vector<match_report::ship_loss>& losses, shown) {
    if (losses.empty()) return;
    out << " (frames";
    for (const match_report::ship_loss& loss : losses) out << " " << loss.frame;
    out << ")";
}

nlohmann::json json_of(std::int64_t count, shown) { return count; }
nlohmann::json json_of(double value, shown) { return value; }
nlohmann::json json_of(const share& s, shown) { return share_json(s); }

nlohmann::json json_of(const std::array<share, prediction_offsets>& shares, shown) {
    nlohmann::json list = nlohmann::json::array();
    for (const share& s : shares) list.push_back(share_json(s));
    return list;
}

template <std::size_t size>
nlohmann::json json_of(const std::array<std::int64_t, size>& counts, shown how) {
    if (how != shown::by_cause) return counts;
    nlohmann::json by_cause = nlohmann::json::object();
    for (std::size_t c = 0; c < size; ++c) by_cause[loss_cause_name(static_cast<loss_cause>(c))] = counts[c];
    return by_cause;
}

nlohmann::json json_of(const std::vector<match_report::ship_loss>& losses, shown) {
    nlohmann::json list = nlohmann::json::array();
    for (const match_report::ship_loss& loss : losses) {
        nlohmann::json entry{{"frame", loss.frame}, {"cause", loss_cause_name(loss.cause)}};
        if (loss.since_hyperspace >= 0) entry["frames_since_hyperspace"] = loss.since_hyperspace;
        list.push_back(entry);
    }
    return list;
}

template <typename Value>
Value value_of(const kept_figure<Value>& figure, const match_report& report) {
    return report.*figure.field;
}
template <typename Value>
Value value_of(const derived_figure<Value>& figure, const match_report& report) {
    return (report.*figure.value)();
}
template <typename Figure>
auto shown_value(const Figure& figure, const match_report& report, const game_summary&) {
    return value_of(figure, report);
}
template <typename Value>
Value shown_value(const summary_figure<Value>& figure, const match_report&, const game_summary& summary) {
    return figure.value(summary);
}

// The report's lines, each without its indent and newline.
std::array<std::string, report_lines> text_lines(const match_report& report, const game_summary& summary) {
    std::array<std::ostringstream, report_lines> lines;
    for_each_figure([&](const auto& figure) {
        std::ostream& out = lines[static_cast<std::size_t>(figure.text.line)];
        out << figure.text.before;
        show(out, shown_value(figure, report, summary), figure.how);
        out << figure.text.after;
    });
    std::array<std::string, report_lines> text;
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = lines[i].str();
    return text;
}

}  // namespace

void write_report_lines(std::ostream& out, const match_report& report, const game_summary& summary,
                        const match_report* extended) {
    const std::array<std::string, report_lines> world = text_lines(report, summary);
    std::array<std::string, report_lines> beside;
    if (extended != nullptr) beside = text_lines(*extended, summary);
    for (std::size_t i = 0; i < world.size(); ++i) {
        out << "  " << world[i] << "\n";
        if (extended != nullptr && i < model_lines) out << "  extended " << beside[i] << "\n";
    }
}

void write_timing_line(std::ostream& out, const decision_timing& timing, int thread) {
    const std::ios::fmtflags flags = out.flags();
    const std::streamsize precision = out.precision();
    out << "  decision time";
    if (thread >= 0) out << " (thread " << thread << ")";
    out << ": median " << std::fixed << std::setprecision(1)
        << static_cast<double>(timing.median()) / 1000.0 << " us, 99th percentile "
        << static_cast<double>(timing.percentile_99()) / 1000.0 << " us, worst "
        << static_cast<double>(timing.worst()) / 1000.0 << " us over " << timing.nanoseconds.size()
        << " decisions\n";
    out.flags(flags);
    out.precision(precision);
}

nlohmann::json to_json(const match_report& report) {
    nlohmann::json json = nlohmann::json::object();
    for_each_figure([&](const auto& figure) {
        if constexpr (in_json<std::remove_cvref_t<decltype(figure)>>) {
            if (!figure.json.empty())
                json[nlohmann::json::json_pointer(std::string(figure.json))] =
                    json_of(value_of(figure, report), figure.how);
        }
    });
    return json;
}

}  // namespace arcade
