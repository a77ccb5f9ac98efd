#include "arcade/match/match_report.hpp"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "arcade/match/match_game.hpp"
#include "arcade/match/report_figures.hpp"
#include "player/frame_pipeline.hpp"

namespace arcade {
namespace {

// --- The checks on their own ----------------------------------------------------------------

TEST(within_grain, holds_from_the_estimate_up_to_one_grain_beyond_it) {
    struct case_ {
        std::int32_t estimate, truth;
        std::uint8_t grain;
        bool within;
    };
    const case_ cases[] = {
        {1000, 1000, 4, true},  {1000, 1003, 4, true},   {1000, 1004, 4, false},
        {1000, 999, 4, false},  {1000, 1000, 1, true},   {1000, 1001, 1, false},
        {8190, 1, 4, true},     {1, 8190, 4, false},     {8191, 0, 1, false},
    };
    for (const case_& c : cases) {
        EXPECT_EQ(within_grain_x(c.estimate, c.truth, c.grain), c.within)
            << c.estimate << " " << c.truth << " " << int{c.grain};
    }
    // The y axis wraps at 6144.
    EXPECT_TRUE(within_grain_y(6142, 1, 8));
    EXPECT_FALSE(within_grain_y(1, 6142, 8));
}

TEST(heading_within, reads_the_interval_upwards_round_the_circle) {
    struct case_ {
        std::uint8_t heading, minimum, maximum;
        bool within;
    };
    const case_ cases[] = {
        {10, 10, 13, true}, {13, 10, 13, true}, {14, 10, 13, false}, {9, 10, 13, false},
        {0, 253, 3, true},  {253, 253, 3, true}, {4, 253, 3, false}, {252, 253, 3, false},
        {64, 64, 64, true}, {65, 64, 64, false},
    };
    for (const case_& c : cases) {
        EXPECT_EQ(heading_within(c.heading, c.minimum, c.maximum), c.within)
            << int{c.heading} << " in " << int{c.minimum} << ".." << int{c.maximum};
    }
}

quorvane::track locked_track(std::int32_t x, std::int32_t y, std::int32_t vx, std::int32_t vy,
                             std::uint8_t x_grain, std::uint8_t y_grain) {
    quorvane::track t;
    t.x = x;
    t.y = y;
    t.vx = vx;
    t.vy = vy;
    t.life = 100;
    t.x_grain = x_grain;
    t.y_grain = y_grain;
    t.locked = 1;
    return t;
}

world with_rocks(std::initializer_list<std::pair<std::size_t, rock_slot>> rocks) {
    world w;
    for (const auto& [slot, rock] : rocks) w.rocks[slot] = rock;
    return w;
}

TEST(check_rock_track, tells_apart_an_exact_track_and_each_kind_of_miss) {
    // A rock at fine (1005, 2005), display pixel (125, 378), moving (12, -6): grains 4 and 2.
    const rock_slot rock{1005, 2005, 12, -6, rock_alive, 0, 2};
    const world truth = with_rocks({{5, rock}});
    struct case_ {
        quorvane::track track;
        track_check expected;
        int slot;
    };
    const case_ cases[] = {
        {locked_track(1002, 2004, 12, -6, 4, 2), track_check::exact, 5},
        {locked_track(1005, 2005, 12, -6, 4, 2), track_check::exact, 5},
        // In the pixel, but a grain behind on x, or ahead of the truth on y.
        {locked_track(1001, 2004, 12, -6, 4, 2), track_check::outside_grain, 5},
        {locked_track(1002, 2006, 12, -6, 4, 2), track_check::outside_grain, 5},
        {locked_track(1002, 2004, 12, -7, 4, 1), track_check::wrong_velocity, -1},
        {locked_track(1008, 2004, 12, -6, 4, 2), track_check::without_rock, -1},
    };
    for (const case_& c : cases) {
        std::array<bool, rock_slot_count> taken{};
        int slot = -2;
        EXPECT_EQ(check_rock_track(c.track, truth, taken, slot), c.expected) << c.track.x << ", " << c.track.y;
        EXPECT_EQ(slot, c.slot);
    }
}

TEST(check_rock_track, gives_two_rocks_on_one_spot_to_two_tracks_in_slot_order) {
    const rock_slot rock{1003, 2005, 12, -6, rock_alive, 0, 2};
    rock_slot twin = rock;
    twin.kind_index = 3;
    const world truth = with_rocks({{2, rock}, {9, twin}});
    std::array<bool, rock_slot_count> taken{};
    int first = -1;
    int second = -1;
    int third = -1;
    EXPECT_EQ(check_rock_track(locked_track(1000, 2004, 12, -6, 4, 2), truth, taken, first), track_check::exact);
    EXPECT_EQ(check_rock_track(locked_track(1000, 2004, 12, -6, 4, 2), truth, taken, second), track_check::exact);
    // A third track on the same spot finds both rocks taken.
    EXPECT_EQ(check_rock_track(locked_track(1000, 2004, 12, -6, 4, 2), truth, taken, third),
              track_check::wrong_velocity);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 9);
    EXPECT_EQ(third, -1);
}

// --- Whole games from a situation set up by hand ------------------------------------------

// No ship (and none to come), no intruder, no wave: only what the setup puts on the field.
void empty_field(game& g) {
    world& w = g.mutable_state();
    w.rocks = {};
    w.shots = {};
    w.ship.present = false;
    w.ship.respawn_timer = 1'000'000;
    w.intruder.next_timer = 1'000'000;
}

match_report play(std::int64_t frames, std::function<void(world&)> place) {
    match_game_options options;
    options.setup = [&](game& g) {
        empty_field(g);
        place(g.mutable_state());
    };
    return play_match_game(1, 9, frames, nullptr, options).report;
}

// Three large rocks drifting by at least a display unit a frame on one axis, in slots 0, 3 and
// 7, and the last two on one spot with one velocity: the tracks (0, 1, 2) must find their rocks
// in other slots and each its own.
TEST(match_report, follows_drifting_rocks_from_their_lock_and_predicts_them_two_frames_on) {
    constexpr std::int64_t frames = 120;  // the player takes in frames 1..119
    const match_report report = play(frames, [](world& w) {
        w.rocks[0] = {1000, 1000, 12, -9, rock_alive, 1, 2};
        w.rocks[3] = {5000, 3000, -10, 14, rock_alive, 2, 2};
        w.rocks[7] = {5000, 3000, -10, 14, rock_alive, 3, 2};
    });

    // Locked from the ninth frame on, every frame right.
    EXPECT_EQ(report.rock_tracks.total, 3 * (frames - 1 - 8));
    EXPECT_EQ(report.rock_tracks.hits, report.rock_tracks.total);
    EXPECT_EQ(report.lock_frames[9], 3);
    EXPECT_EQ(report.rocks_locked(), 3);
    EXPECT_EQ(report.rocks_unlocked, 0);

    // The decision on frame f predicts frame f + 2: exact for every rock whose track was locked
    // when it was made, and hardly ever right one frame earlier or later.
    EXPECT_EQ(report.settled_rocks_predicted.total, 3 * (frames - 1 - 10));
    EXPECT_EQ(report.settled_rocks_predicted.hits, report.settled_rocks_predicted.total);
    EXPECT_EQ(report.locked_rocks_true.hits, report.locked_rocks_true.total);
    EXPECT_GT(report.locked_rocks_true.total, 0);
    EXPECT_EQ(report.rocks_predicted_at[1], report.rocks_predicted);
    EXPECT_LT(report.rocks_predicted_at[0].value(), 0.1);
    EXPECT_LT(report.rocks_predicted_at[2].value(), 0.1);
    EXPECT_EQ(report.explosions_as_intruder, 0);
}

// The same rocks, there from the first frame: the misses, all before the tracks lock, are of
// rocks shown once, twice or longer at the decision, never of rocks not yet shown, and no wave
// came to be left out.
TEST(match_report, counts_the_misses_by_the_age_of_the_rock_at_the_decision) {
    const match_report report = play(40, [](world& w) {
        w.rocks[0] = {1000, 1000, 12, -9, rock_alive, 1, 2};
        w.rocks[3] = {5000, 3000, -10, 14, rock_alive, 2, 2};
    });
    const auto& ages = report.rocks_missed_by_age;
    EXPECT_EQ(ages[0] + ages[1] + ages[2] + ages[3], report.rocks_predicted.total - report.rocks_predicted.hits);
    EXPECT_EQ(ages[0], 0);
    EXPECT_GT(ages[1] + ages[2] + ages[3], 0);
    EXPECT_EQ(report.rocks_missed_new_wave, 0);
    EXPECT_EQ(report.rocks_predicted_seen_waves, report.rocks_predicted);
    EXPECT_EQ(report.intruder_shots_missed_by_age, (std::array<std::int64_t, miss_ages>{}));
}

// A rock hit just before the first frame explodes for 37 frames; behind a live rock, its track
// counts the same lives as the game.
TEST(match_report, counts_an_explosion_down_with_the_game) {
    const match_report report = play(60, [](world& w) {
        w.rocks[0] = {1000, 1000, 12, -9, rock_alive, 1, 2};
        w.rocks[2] = {6000, 2000, 7, 7, rock_hit_life, 0, 1};
    });
    EXPECT_EQ(report.explosion_life.total, 37);
    EXPECT_EQ(report.explosion_life.hits, 37);
    EXPECT_EQ(report.explosions_as_intruder, 0);
}

// The same explosion drawn first, with neither ship nor intruder on screen, is taken for the
// intruder entry: it reaches no track. The wreck of a lost ship, drawn in the ship's place
// for longer than the explosion lasts, keeps it among the rocks.
TEST(match_report, sees_an_explosion_drawn_first_taken_for_the_intruder_unless_a_wreck_is_drawn) {
    for (const bool wreck : {false, true}) {
        const match_report report = play(60, [&](world& w) {
            w.ship.wreck_age = wreck ? 0 : -1;
            w.rocks[0] = {6000, 2000, 7, 7, rock_hit_life, 0, 1};
            w.rocks[1] = {1000, 1000, 12, -9, rock_alive, 1, 2};
        });
        EXPECT_EQ(report.explosions_as_intruder, wreck ? 0 : 37) << wreck;
        EXPECT_EQ(report.explosion_life.total, wreck ? 37 : 0) << wreck;
        EXPECT_EQ(report.explosion_life.hits, report.explosion_life.total) << wreck;
        EXPECT_EQ(report.rock_tracks.hits, report.rock_tracks.total) << wreck;
    }
}

// --- The random lock, from a prediction set up by hand -------------------------------------

// The observer fed frame by frame: the game's state and figures as set here, and a player
// whose world model has taken a frame in and whose decision holds `observed`.
class observer_fixture : public ::testing::Test {
protected:
    observer_fixture() : player(std::make_unique<quorvane::frame_pipeline>()), g(1) {
        empty_field(g);
        player->world.frame = &player->frame;
        player->world.frames_advanced = 0;  // no track or ship figures here
        player->world.snapshot.ping_echo = 10;
        player->world.snapshot.next_ping = 12;  // two commands, both neutral, to replay
    }

    void observe_frame(std::int64_t frame) {
        g.mutable_statistics().frames = frame;
        observer.observe(g, *player);
    }

    std::unique_ptr<quorvane::frame_pipeline> player;
    game g;
    match_observer observer;
};

quorvane::rock_slot model_rock(std::int32_t x, std::int32_t y, std::int32_t vx, std::int32_t vy,
                               std::int8_t life, std::uint8_t kind, std::uint8_t size) {
    quorvane::rock_slot r;
    r.x = x;
    r.y = y;
    r.vx = vx;
    r.vy = vy;
    r.life = life;
    r.kind_index = kind;
    r.size_class = size;
    r.locked = 1;
    return r;
}

// Two rocks split in one frame, far apart. The prediction made two frames before, with the
// lock set, holds the first split as it comes; the second rock it holds unhit.
// Where the frames go, frame by frame on a game set up by hand: a wave's first rock, the ship
// away, shots fired until every slot flies, one shot hitting early and one running out, the
// last rock gone and an intruder flying off.
TEST(count_frame, splits_the_frames_and_times_the_flights_and_the_wave) {
    game g(1);
    empty_field(g);
    world& w = g.mutable_state();
    game_statistics& statistics = g.mutable_statistics();
    match_observer observer;
    std::int64_t frame = 0;
    const auto next = [&] {
        statistics.frames = ++frame;
        observer.count_frame(g);
    };
    // A shot in slot s, fired this frame, or gone on one frame.
    const auto fire = [&](std::size_t s) {
        w.shots[s].life = 71;
        ++statistics.shots_fired;
    };
    const auto fly = [&] {
        for (std::size_t s = first_ship_shot; s < shot_slot_count; ++s)
            if (w.shots[s].life > 0) --w.shots[s].life;
    };

    w.ship.present = true;
    next();                                           // 1: field empty
    w.rocks[0] = {1000, 1000, 0, 0, rock_alive, 0, 2};
    w.intruder.present = true;
    w.ship.present = false;
    next();                                           // 2: the wave's first rock, no ship
    w.ship.present = true;
    next();                                           // 3: a slot free, no shot
    for (std::size_t s = first_ship_shot; s < shot_slot_count; ++s) {
        fly();
        fire(s);
        next();                                       // 4..7: a shot fired each frame
    }
    fly();
    next();                                           // 8: every slot in flight
    fly();
    w.shots[first_ship_shot].life = 0;                // the first shot hits, 5 frames after it left
    w.intruder.present = false;                       // the intruder flies off
    next();                                           // 9: a slot free, no shot
    fly();
    fire(first_ship_shot);                            // fired again into the free slot
    w.shots[first_ship_shot + 1].life = 1;            // the second shot with a frame to go
    next();                                           // 10
    fly();                                            // ... and now run out
    w.rocks[0].life = rock_hit_life;                  // the last rock is hit
    next();                                           // 11: field empty again

    const match_report& report = observer.report();
    EXPECT_EQ(report.frames_field_empty, 2);
    EXPECT_EQ(report.frames_no_ship, 1);
    EXPECT_EQ(report.frames_shot_fired, 5);
    EXPECT_EQ(report.frames_slots_full, 1);
    EXPECT_EQ(report.frames_slot_free, 2);
    EXPECT_EQ(report.hit_flights, 1);
    EXPECT_EQ(report.hit_flight_frames, 9 - 4);
    EXPECT_EQ(report.miss_flights, 1);
    EXPECT_EQ(report.miss_flight_frames, 11 - 5);
    EXPECT_EQ(report.waves_cleared, 1);
    EXPECT_EQ(report.wave_frames, 11 - 2);
    EXPECT_EQ(report.intruders_left, 1);
}

TEST_F(observer_fixture, judges_each_split_by_the_fragments_next_to_it) {
    world& w = g.mutable_state();
    w.rocks[0] = {1000, 1000, 6, 6, rock_alive, 1, 2};
    w.rocks[3] = {6000, 4000, -6, 6, rock_alive, 2, 1};
    player->decision.random_locked = 1;
    quorvane::game_state& observed = player->decision.observed;
    // Already split in the model: the parent explodes (39, after two frames 37) and its
    // fragments fly.
    observed.rocks[0] = model_rock(1000, 1000, 6, 6, 39, 1, 2);
    observed.rocks[5] = model_rock(1010, 1000, 11, -7, rock_alive, 2, 1);
    observed.rocks[6] = model_rock(990, 1020, -9, 20, rock_alive, 0, 1);
    observed.rocks[3] = model_rock(6000, 4000, -6, 6, rock_alive, 2, 1);
    observe_frame(100);
    player->decision.random_locked = 0;  // the later predictions hold no lock
    observe_frame(101);

    w.rocks[0].life = 37;
    w.rocks[1] = {1020, 995, 11, -7, rock_alive, 2, 1};
    w.rocks[2] = {985, 1025, -9, 20, rock_alive, 0, 1};
    w.rocks[3].life = 37;
    w.rocks[4] = {6010, 4003, 8, 15, rock_alive, 1, 0};
    w.rocks[6] = {5995, 4010, -13, 9, rock_alive, 3, 0};
    observe_frame(102);

    const match_report& report = observer.report();
    EXPECT_EQ(report.splits_predicted.total, 2);
    EXPECT_EQ(report.splits_predicted.hits, 1);
    EXPECT_EQ(report.splits_hit_unforeseen, 1);
}

// The frame that loses the last ship ends the game and is never observed: the losses and the
// intruders are taken from the game's counts once more when it ends.
TEST_F(observer_fixture, counts_what_the_games_last_frame_brought_at_the_finish) {
    game_statistics& figures = g.mutable_statistics();
    figures.ships_lost_to[static_cast<std::size_t>(loss_cause::intruder_shot)] = 1;
    figures.intruders = 1;
    observe_frame(40);
    figures.frames = 41;
    figures.ship_back_frame = 39;  // the last ship had come back from hyperspace two frames before
    figures.ships_lost_to[static_cast<std::size_t>(loss_cause::rock)] = 1;
    figures.intruders = 2;
    figures.intruders_shot = 1;
    observer.finish(g);

    const match_report& report = observer.report();
    const std::vector<match_report::ship_loss> expected{{40, loss_cause::intruder_shot, -1},
                                                        {41, loss_cause::rock, 2}};
    EXPECT_EQ(report.ship_losses, expected);
    EXPECT_EQ(report.ships_lost_to[static_cast<std::size_t>(loss_cause::rock)], 1);
    EXPECT_EQ(report.intruders_came, 2);
    EXPECT_EQ(report.intruders_shot, 1);
}

// At a round trip the player takes in frames some ticks old: a game from before a loss that
// the tick has already counted takes nothing back, and the next tick does not count it again.
TEST_F(observer_fixture, counts_a_loss_once_when_the_player_sees_an_older_frame_after_it) {
    game_statistics& figures = g.mutable_statistics();
    game before = g;
    figures.frames = 41;
    figures.ships_lost_to[static_cast<std::size_t>(loss_cause::rock)] = 1;
    observer.count_frame(g);
    before.mutable_statistics().frames = 38;
    observer.observe(before, *player);  // the frame the player takes in at this tick
    figures.frames = 42;
    observer.count_frame(g);
    observer.finish(g);

    const match_report& report = observer.report();
    const std::vector<match_report::ship_loss> expected{{41, loss_cause::rock}};
    EXPECT_EQ(report.ship_losses, expected);
    EXPECT_EQ(report.ships_lost_to[static_cast<std::size_t>(loss_cause::rock)], 1);
}

// A split is judged only against a prediction made with the lock set.
TEST_F(observer_fixture, leaves_splits_predicted_without_a_lock_out) {
    world& w = g.mutable_state();
    w.rocks[0] = {1000, 1000, 6, 6, rock_alive, 1, 2};
    observe_frame(100);
    observe_frame(101);
    w.rocks[0].life = 37;
    w.rocks[1] = {1020, 995, 11, -7, rock_alive, 2, 1};
    observe_frame(102);
    EXPECT_EQ(observer.report().splits_predicted.total, 0);
}

// Waves of six rocks and more count as locked when a decision within their first 32 frames
// holds the game's own random position.
TEST_F(observer_fixture, counts_a_wave_locked_only_at_the_true_position_within_32_frames) {
    world& w = g.mutable_state();
    game_statistics& figures = g.mutable_statistics();
    quorvane::decision_context& decision = player->decision;
    const auto frame_with = [&](std::int64_t frame, std::int32_t waves, bool locked, std::int32_t position) {
        figures.waves = waves;
        decision.random_locked = locked ? 1 : 0;
        decision.observed.random_pos = position;
        w.random_pos = 500;
        observe_frame(frame);
    };
    frame_with(1, 1, false, -1);  // wave 1: four rocks, not counted
    frame_with(2, 1, true, 500);
    frame_with(10, 2, false, -1);  // wave 2: six rocks, locked in its 32nd frame
    frame_with(41, 2, true, 500);
    frame_with(50, 3, false, -1);  // wave 3: locked in its 33rd frame only
    frame_with(82, 3, true, 500);
    frame_with(90, 4, true, 512);  // wave 4: locked at a wrong position
    frame_with(95, 5, false, -1);  // wave 5: still open when the game ends
    observer.finish(g);

    const match_report& report = observer.report();
    EXPECT_EQ(report.waves_locked.total, 4);
    EXPECT_EQ(report.waves_locked.hits, 1);
    EXPECT_EQ(report.waves_locked_wrong, 1);
    EXPECT_EQ(report.locked_decisions_true.total, 4);
    EXPECT_EQ(report.locked_decisions_true.hits, 3);
}

// --- Measuring changes nothing -------------------------------------------------------------

TEST(match_report, leaves_the_game_as_it_is_played_without_it) {
    const auto record = [](bool report) {
        std::ostringstream out(std::ios::binary);
        match_game_result result;
        {
            recording_writer writer(out);
            match_game_options options;
            options.report = report;
            result = play_match_game(1, 11, 1500, &writer, options);
        }
        return std::pair{std::move(out).str(), result};
    };
    const auto [with_report, measured] = record(true);
    const auto [without_report, plain] = record(false);
    EXPECT_EQ(with_report, without_report);
    EXPECT_EQ(measured.summary, plain.summary);
    EXPECT_GT(measured.report.rock_tracks.total, 0);
    EXPECT_EQ(plain.report, match_report{});
    EXPECT_EQ(measured.timing.nanoseconds.size(), static_cast<std::size_t>(measured.summary.frames - 1));
}

}  // namespace
}  // namespace arcade

namespace arcade {
namespace {

// Each line of the report is followed by the extended model's, told apart by its mark; without
// the extended report the lines are the world model's alone.
TEST(write_report_lines, puts_the_extended_models_lines_beside_the_world_models) {
    match_report world;
    world.intruder_shots_predicted = {28, 100};
    match_report extended;
    extended.intruder_shots_predicted = {91, 100};
    const game_summary summary{};
    std::ostringstream alone;
    write_report_lines(alone, world, summary);
    std::ostringstream both;
    write_report_lines(both, world, summary, &extended);

    // Each line of the report, then its extended twin; the game's ship losses, intruders and
    // frames once, at the end.
    std::istringstream lines(both.str());
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    ASSERT_EQ(rows.size(), 13u);
    const std::size_t game_rows = 3;
    std::string world_lines;
    for (std::size_t row = 0; row + game_rows < rows.size(); ++row) {
        if (row % 2 == 0) {
            world_lines += rows[row] + "\n";
        } else {
            EXPECT_EQ(rows[row].rfind("  extended ", 0), 0u) << rows[row];
        }
    }
    EXPECT_EQ(rows[10].rfind("  ships lost:", 0), 0u) << rows[10];
    EXPECT_EQ(rows[11], "  intruders: came 0, shot 0, left 0");
    EXPECT_EQ(rows[12].rfind("  frames:", 0), 0u) << rows[12];
    EXPECT_EQ(world_lines + rows[10] + "\n" + rows[11] + "\n" + rows[12] + "\n", alone.str());
    EXPECT_NE(both.str().find("intruder shots 28.00 % of 100"), std::string::npos);
    EXPECT_NE(both.str().find("intruder shots 91.00 % of 100"), std::string::npos);
}

}  // namespace
}  // namespace arcade

namespace arcade {
namespace {

// --- The table of figures --------------------------------------------------------------------

// A kept figure set from one number, linearly (along an array n, 2n, 3n, ...), so that the
// figures set from a and from b add up to the one set from a + b; a list holds one loss.
void set_from(std::int64_t& figure, std::int64_t n) { figure = n; }
void set_from(share& figure, std::int64_t n) { figure = {n, 3 * n}; }
template <typename Value, std::size_t size>
void set_from(std::array<Value, size>& figure, std::int64_t n) {
    for (std::size_t i = 0; i < size; ++i) set_from(figure[i], n * static_cast<std::int64_t>(i + 1));
}
void set_from(std::vector<match_report::ship_loss>& figure, std::int64_t n) { figure = {{n, loss_cause::rock}}; }

TEST(report_figures, sum_each_field_of_two_reports) {
    match_report first;
    match_report second;
    match_report expected;
    std::int64_t n = 0;
    for_each_figure([&](const auto& figure) {
        if constexpr (is_kept<std::remove_cvref_t<decltype(figure)>>) {
            ++n;  // a number of its own for each figure
            set_from(first.*figure.field, n);
            set_from(second.*figure.field, 1000 * n);
            set_from(expected.*figure.field, 1001 * n);
        }
    });
    expected.ship_losses = {first.ship_losses[0], second.ship_losses[0]};  // appended, not added

    match_report sum = first;
    sum += second;
    for_each_figure([&](const auto& figure) {
        if constexpr (is_kept<std::remove_cvref_t<decltype(figure)>>) {
            EXPECT_EQ(sum.*figure.field, expected.*figure.field) << figure.json;
        }
    });
}

// A report with a figure of each way of showing, and the game's hits.
match_report small_report() {
    match_report report;
    report.rock_tracks = {999, 1000};
    report.tracks_outside_grain = 1;
    report.explosion_life = {5, 5};
    report.lock_frames[9] = 3;
    report.lock_frames[12] = 1;
    report.lock_frames[40] = 2;
    report.rocks_unlocked = 4;
    report.ship_exact = {1, 3};
    report.ship_pixel = {2, 3};
    report.ship_heading = {3, 3};
    report.rocks_predicted = {7, 8};
    report.rocks_predicted_at = {share{1, 8}, share{7, 8}, share{0, 8}};
    report.rocks_missed_by_age = {0, 1, 0, 0};
    report.waves_locked = {2, 3};
    report.waves_locked_wrong = 1;
    report.ships_lost_to[static_cast<std::size_t>(loss_cause::rock)] = 1;
    report.ship_losses = {{120, loss_cause::rock}};
    report.intruders_came = 2;
    report.intruders_shot = 1;
    report.frames_field_empty = 90;
    report.frames_no_ship = 10;
    report.frames_shot_fired = 8;
    report.frames_slots_full = 30;
    report.frames_slot_free = 62;
    report.hit_flights = 6;
    report.hit_flight_frames = 150;
    report.miss_flights = 1;
    report.miss_flight_frames = 72;
    report.waves_cleared = 3;
    report.wave_frames = 200;
    return report;
}

TEST(report_figures, read_in_the_text_line_by_line) {
    game_summary summary;
    summary.shots_fired = 8;
    summary.hits = 6;
    std::ostringstream text;
    write_report_lines(text, small_report(), summary);
    EXPECT_EQ(text.str(),
              "  tracks: rocks exact 99.90 % of 1000 (outside grain 1, wrong velocity 0, no rock 0); explosion "
              "life 100.00 % of 5 (no explosion there 0); frames with an explosion taken for the intruder 0\n"
              "  locks: 6 rocks, mean 19.83 frames, at 9 50.00 %, unlocked 4 [9:3 12:1 40+:2]\n"
              "  ship: pixel and heading 33.33 % of 3 (pixel 66.66 %, heading 100.00 %; velocity -); shots hit "
              "75.00 % of 8\n"
              "  predicted: rocks 87.50 % of 8 (settled -, locked ones true -; offsets 1/2/3: 12.50 % / 87.50 % / "
              "0.00 %), own shots - of 0, intruder shots - of 0; misses new/once/twice/older: rocks 0/1/0/0 (new "
              "with a wave 0; rocks without a wave's unseen ones - of 0), intruder shots 0/0/0/0\n"
              "  random lock: waves of 6+ 2 of 3 (66.66 %, wrong 1), locked decisions true - of 0; splits "
              "predicted - of 0 (hit unforeseen 0)\n"
              "  ships lost: rock 1, intruder 0, intruder's shot 0, own shot 0 (frames 120)\n"
              "  intruders: came 2, shot 1, left 0\n"
              "  frames: field empty 90, no ship 10; with rocks and a ship: a shot fired 8, every slot in flight "
              "30, a slot free and no shot 62; flights: hits 6 (150 frames, mean 25.00), misses 1 (72 frames, mean "
              "72.00); waves cleared 3 (200 frames, mean 66.67 from the first rock to the last)\n");
}

TEST(report_figures, go_to_the_json_each_under_its_name) {
    const nlohmann::json json = to_json(small_report());
    EXPECT_EQ(json["rock_tracks_exact"], (nlohmann::json{{"hits", 999}, {"total", 1000}, {"share", 0.999}}));
    EXPECT_EQ(json["ship_velocity"], (nlohmann::json{{"hits", 0}, {"total", 0}, {"share", nullptr}}));
    EXPECT_EQ(json["tracks_outside_grain"], 1);
    EXPECT_EQ(json["rocks_locked"], 6);
    EXPECT_DOUBLE_EQ(json["mean_lock_frames"].get<double>(), 119.0 / 6.0);
    EXPECT_EQ(json["lock_frames"][40], 2);
    EXPECT_EQ(json["rocks_predicted_at_offsets_1_2_3"][1]["hits"], 7);
    EXPECT_EQ(json["rocks_missed_by_age"], (nlohmann::json{0, 1, 0, 0}));
    EXPECT_EQ(json["ships_lost_to"]["rock"], 1);
    EXPECT_EQ(json["ship_losses"], (nlohmann::json{{{"frame", 120}, {"cause", "rock"}}}));
    match_report back_from_hyperspace = small_report();
    back_from_hyperspace.ship_losses = {{120, loss_cause::rock, 3}};
    EXPECT_EQ(to_json(back_from_hyperspace)["ship_losses"],
              (nlohmann::json{{{"frame", 120}, {"cause", "rock"}, {"frames_since_hyperspace", 3}}}));
    EXPECT_EQ(json["intruders"], (nlohmann::json{{"came", 2}, {"shot", 1}, {"left", 0}}));
    EXPECT_EQ(json["frames"]["slot_free"], 62);
    EXPECT_EQ(json["flights"]["miss_frames"], 72);
    EXPECT_DOUBLE_EQ(json["flights"]["hit_mean_frames"].get<double>(), 25.0);
    EXPECT_DOUBLE_EQ(json["waves"]["mean_frames"].get<double>(), 200.0 / 3.0);
    // The kept figures (the intruders', the frames', the flights' and the waves' each in one
    // object) and the two worked out from them.
    EXPECT_EQ(json.size(), 36u);
}

}  // namespace
}  // namespace arcade
