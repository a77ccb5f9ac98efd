#pragma once

// The second player thread's planner. It runs beside the first player thread's decision and
// outbids it only where it has something better: its own aim on what the extended model sees,
// an escape where the ship would be hit, or a shot where the first thread holds fire.
//
// Each decision it first repeats the first thread's decision on a replica of its context (the
// same world model in, the same command out), so it knows the command that will otherwise go
// out. On the extended model's game it then runs the first thread's way of deciding again, on
// a context of its own: the same targets and shots, chosen with the rocks' velocities, the ship's
// exact position and velocity and the intruder's shots that the world model does not know yet.
// That aimed command, with the first thread's thrust, is what the planner builds on.
//
// It runs the game model forward under that command and finds the frame in which the ship
// would first touch a rock, a measured shot or the intruder; where that lies within the next
// `escape_frames` (when set), it runs the deciding context's own decisions on over the
// simulated game to see whether they get the ship out. If they do not, it tries every plan of
// one family (turn one way for k frames, then thrust for m frames, then coast) against one run
// of the world and proposes the plan that lives longest, keeps the most room and leaves the ship
// slowest, as long as it lives longer. The plan is kept from one frame to the next: its
// continuation is one of the plans tried. Where there is no escape to make, it adds the fire key
// to the command when a shot fired now hits something soon, and otherwise proposes the aimed
// command where it differs from the first thread's.
//
// The ship's hit radius is not given by what the display shows; the planner takes it wide, so
// that it holds for any server that draws the ship at the display's scale. Escapes from shots
// by hyperspace that the deciding context makes are left alone, and the planner itself proposes
// hyperspace only for a ship seen for a while that is hit in the next frame whatever it does, and,
// where this server has brought the ship back where it left, once more in the first frame the
// ship is back, where the game model run on shows it coming back into a hit (leaves_again).
// On a server whose waves come soon after the field empties, a ship near an entry edge with the
// last rocks left thrusts only away from it, and leaves the last one for after it has made for
// the centre (clear_of_entry_edges); on any server, a ship on an empty field keeps off the entry
// edges in the frames the next wave comes in, as this game's waits foretell them (clear_of_wave).

#include <array>
#include <cstdint>

#include "decision/decide.hpp"
#include "game/game_state.hpp"
#include "model/geometry.hpp"
#include "model/sent_commands.hpp"
#include "model/world_model.hpp"

namespace quorvane {

// A plan of the family the planner searches: from the frame the next command acts in, turn
// (key_left or key_right) for `turn_frames` frames, then thrust for `thrust_frames`, then
// nothing. The plan moved on by one frame is again a plan of the family.
struct escape_plan {
    std::uint8_t turn = 0;
    std::int32_t turn_frames = 0;
    std::int32_t thrust_frames = 0;
    bool operator==(const escape_plan&) const = default;

    std::uint8_t command_at(std::int32_t frame) const;  // frame 0: the next command
    escape_plan next() const;                           // the plan one frame on
};

// How a run of the ship fares against the world run: the first frame (1..) in which it is hit,
// or planner_horizon + 1 when it lives through the horizon, and its least room to anything
// that could hit it (half fine units, as the hit octagons count; capped).
struct plan_outcome {
    std::int32_t hit_frame = 0;
    std::int32_t least_room = 0;
    std::int32_t end_speed = 0;  // |vx| + |vy| at the end, 1/256 fine unit per frame
};

inline constexpr std::int32_t planner_horizon = 80;     // frames the world is run ahead
// A hit this near makes the planner search escapes (planner_state's `escape_frames`, which
// starts at this; 0: never). On the extended model's game, which knows the ship's velocity and
// the intruder's shots', they save most of the ships the first thread loses (see BENCHMARKS.md).
inline constexpr std::int32_t default_escape_frames = 25;

// One decision's result: propose `command` with `score` (0: nothing that can win).
struct planner_choice {
    std::int32_t score = 0;
    std::uint8_t command = 0;
};

// Decisions in a row in which every frame lately latched at one lag before a path with a lag
// longer than `closing_short_lag` counts as steady (a minute): a path that slips now and then
// (jitter) shows stretches of one lag between. The lags of a game's first frames, while the
// echoes find the lag, are no slip.
inline constexpr std::uint32_t closing_settled_frames = 3600;
inline constexpr std::uint32_t path_found_frames = 64;
// From this command lag on, the intruder's reach is taken this much wider (half fine units):
// see planner_state::intruder_room.
inline constexpr std::uint8_t intruder_room_lag = 4;
inline constexpr std::int32_t intruder_lag_room = 150;

// Thread 1's state, built once with the player. Nothing in it is allocated per decision.
struct planner_state {
    planner_state() : replica(replica_world), aimer(replica_world), rehearsal(replica_world) {}
    planner_state(const planner_state&) = delete;
    planner_state& operator=(const planner_state&) = delete;

    // The first thread's decision, repeated: the world model of the update this decision
    // belongs to (which may no longer be the latest), and a decision context that takes in the
    // same updates as the first thread's and so decides as it does.
    world_model replica_world{};
    decision_context replica;
    // The game the planner plans on in this decision: the extended model's where there is one,
    // else the replica's observed state with the ship's velocity as measured.
    game_state observed{};
    // The first thread's way of deciding, run on the extended model's game: the turns and shots
    // the first thread would choose if it saw what the extended model sees (see aim_on).
    decision_context aimer;
    // Aim on the extended model's game where there is one: 2 with the planner's own choice of
    // what to shoot (aim_for_score), 1 the first thread's way; 0 never.
    std::uint8_t aims = 2;
    std::uint8_t aiming = 0;  // this decision's own choices come from `aimer`
    // The context whose choices the planner builds on in this decision: `aimer` while aiming,
    // else `replica`.
    const decision_context& deciding() const { return aiming != 0 ? aimer : replica; }
    // The deciding context carried on over simulated frames, to see where it leads.
    decision_context rehearsal;

    // The ship's observed positions of the latest frames in a row, newest at
    // `ship_seen_count - 1` modulo the ring; the world model's ship velocity is dead-reckoned
    // from the keys and is wrong after the server has moved the ship on its own (hyperspace),
    // so the planner measures it where no thrust was sent.
    static constexpr std::size_t ship_ring = 16;
    std::array<point, ship_ring> ship_seen{};
    std::uint32_t ship_seen_count = 0;

    // Escapes are searched where the ship would be hit within this many frames; 0: never.
    std::int32_t escape_frames = default_escape_frames;

    // Hyperspace as this server plays it, seen in this game: where the ship was last seen
    // before it vanished after a hyperspace command and its velocity then, for how many frames
    // it has been gone (-1: it is not), and where it came back. A server that brings the ship
    // back where it left makes hyperspace no way out of a place about to be hit.
    struct hyperspace_watch {
        point left_at{};
        point left_velocity{};  // 1/256 fine unit per frame
        std::int32_t gone_frames = -1;
        std::int32_t last_gone_frames = 0;
        std::int32_t returns_in_place = 0;
        std::int32_t returns_elsewhere = 0;
        std::uint8_t ship_was_present = 0;
        // Whether the ship comes back at rest or as fast as it went, counted once the extended
        // model is left with one way after a return; the return that is not settled yet.
        std::int32_t returns_at_rest = 0;
        std::int32_t returns_moving = 0;
        std::uint8_t return_unsettled = 0;
    };
    hyperspace_watch hyperspace{};

    // The plan proposed last, and whether it is still being followed.
    escape_plan plan{};
    std::uint8_t following = 0;

    // The things the ship must not touch in one frame, the first `count` of each column: each
    // one's place and its reach (the sum of the two hit radii, half fine units).
    struct obstacles {
        static constexpr std::size_t most = rock_slots + shot_slots + 1;
        std::array<std::int32_t, most> x{};
        std::array<std::int32_t, most> y{};
        std::array<std::int32_t, most> reach{};
        std::size_t count = 0;
    };
    // The world run of the current decision: the obstacles of each frame 1..planner_horizon.
    std::array<obstacles, planner_horizon + 1> world_run{};

    // The waves of this game as the frames show them: how long the field has been empty up to
    // the decision's frame, and for how many frames it was empty before each of the latest two
    // waves came in (0: none seen yet). Both must be short for the wait to count as short: a
    // frame or two in which the model lost every rock is no wait of the server's.
    struct wave_watch {
        std::int32_t empty_frames = 0;
        std::int32_t latest_wait = 0;
        std::int32_t earlier_wait = 0;
    };
    wave_watch waves{};
    // This decision leaves the last rock alone (clear_of_entry_edges): no shot is added either.
    std::uint8_t holding_fire = 0;

    // Decisions in which the planner proposed something that wins.
    std::int64_t proposals = 0;

    // The latest decision on a frame taken in: an old frame (held back on the way) is decided
    // as it was, for no frame passed in between.
    planner_choice decided{};

    // This decision's game is the extended model's.
    std::uint8_t on_extended = 0;
    // The ship's other poses that the extended model still holds possible in this decision (after
    // hyperspace: at rest or as fast as it went), each in the state the next command acts in, as
    // the decision's own: an escape is judged by the worst of them, and one that any of them would
    // not live through is searched for.
    std::array<game_state, ship_poses::most - 1> doubted{};
    std::size_t doubted_count = 0;

    // With `latch_doubt` set, where the latest frames showed the server latching commands a frame
    // sooner or later than the command lag says (lags_lately), the state the next command acts in
    // under each such timing, and how many frames after the decision's own state that command
    // acts (-1: a frame sooner, a command pending never runs; +1: a frame later, one runs twice).
    // An escape is then judged by its worst timing as by its worst pose, so that the plan chosen
    // is one whose outcome holds whichever frame the server latches it in. Off by default: through
    // jitter it lost more ships than it saved (see BENCHMARKS.md).
    std::uint8_t latch_doubt = 0;
    // Closing in on the rocks faster than the first thread where the path is steady (closes_in):
    // 1 as the player plays, 0 never. `steady_path`: this decision's path latched every command
    // of the latest frames at one lag, a short one, or one of at most 50 ms each way where it
    // had done so for `closing_settled_frames` decisions (`settled_frames`, counted up to that;
    // a path not seen to slip yet counts as settled) (watch_path).
    std::uint8_t closing_in = 1;
    std::uint8_t steady_path = 0;
    std::uint32_t settled_frames = closing_settled_frames;
    // How much wider (half fine units) the intruder's reach is taken in this decision: at a round
    // trip of `intruder_room_lag` frames or more a shot it fires close by reaches the ship before
    // any command acts, so there the ship keeps `intruder_lag_room` further from it; 0 else.
    std::int32_t intruder_room = 0;
    struct timing {
        game_state state{};
        std::int32_t shift = 0;
    };
    std::array<timing, 2> timings{};
    std::size_t timing_count = 0;
};

// The ship's velocity (1/256 fine unit per frame) measured over the positions in `planner`, when
// there are enough of them and none of the commands of that time thrust; else `modelled`.
point measured_ship_velocity(const planner_state& planner, const frame_snapshot& sent, point modelled);

// The command the planner builds on when it aims for itself: the first thread's decision, run
// by `planner.aimer` on `observed` (the extended model's game) and `predicted` (that game with
// the commands sent since run on, predicted_from), for its turn, fire and escape; the thrust
// stays `baseline`'s, the first thread's own, except where the ship is already too fast for its
// escapes and the thrust would not slow it. Thrust chosen on the extended game as well
// measured worse: more ships lost where the intruder fires most (see BENCHMARKS.md).
std::uint8_t aim_on(planner_state& planner, const game_state& observed, const game_state& predicted,
                    std::uint8_t baseline);

// Whether the path is steady in this decision (`steady_path`), from the lags the latest frames
// latched at (`lags`), the command lag and the frames taken in since the start: one lag of at most
// `closing_short_lag`, or one of at most `closing_longest_lag` for a minute.
void watch_path(planner_state& planner, const lag_span& lags, std::uint8_t command_lag, std::uint32_t frames_taken);

// Shorter flights: the first thread closes in on the rocks only while the ship is slow. Where the
// ship has been seen `closing_seen_frames` frames in a row in one pose, no intruder is out and the
// path is steady (`steady_path`: a command lag of at most `closing_short_lag` (up to 25 ms each
// way) the same for every frame lately, or one of at most `closing_longest_lag` (50 ms) for a
// minute, so that an escape acts in the frame it was planned for), the planner thrusts
// toward the rocks' weighted centre where it lies ahead up to the speed its escapes are good for,
// but only where the ship, thrusting under `aimed` and coasting on, meets nothing within
// `closing_clear_frames`.
inline constexpr std::uint32_t closing_seen_frames = 16;
inline constexpr std::uint8_t closing_short_lag = 4;
inline constexpr std::uint8_t closing_longest_lag = 8;
inline constexpr std::int32_t closing_clear_frames = 70;
bool closes_in(const planner_state& planner, const game_state& predicted, std::uint8_t aimed);
// The same up to the speed `speed2_below` ((1/256 fine unit per frame)^2) in place of the one
// the escapes are good for.
bool closes_in(const planner_state& planner, const game_state& predicted, std::uint8_t aimed,
               std::int64_t speed2_below);

// Where no shot from any heading lands within its flight, every rock is out of reach and the
// frames go by without a shot: there the planner closes in faster still, under the same
// conditions, up to a speed that falls with the distance to the nearest rock (the larger of its
// two differences on the torus), so that the ship comes among the rocks slow enough for its
// escapes: 1 fine unit per frame for every `far_closing_distance_per_speed` fine units beyond
// `far_closing_standoff`, and never `far_closing_speed2` or more. 0 without a live rock.
inline constexpr std::int64_t far_closing_speed2 = 40000000;
inline constexpr std::int32_t far_closing_standoff = 1000;
inline constexpr std::int32_t far_closing_distance_per_speed = 100;
std::int64_t far_closing_speed2_below(const game_state& predicted);

// `aimed` (aim_on's command) with its turn and fire replaced by the planner's own choice of what
// to shoot on `predicted`: the shot that lands first (see score_aim.hpp). A rock about to cover
// the ship stays the target the first thread's way chose, and an escape stays.
std::uint8_t aim_for_score(planner_state& planner, const game_state& predicted, std::uint8_t aimed);

// In hyperspace on a server seen to bring the ship back where it left: the frames from the one
// that the command decided now runs in to the first frame in which a command can take the ship
// back into hyperspace, as long as the ship was gone last time (0: this command's; -1: not in
// hyperspace, not such a server, or past it). `command_lag` is the world model's.
std::int32_t frames_to_return(const planner_state::hyperspace_watch& watch, std::uint8_t command_lag);

// Whether the ship, back where it left in the frame the next command runs in (`predicted`), at
// rest or moving at the velocity it left with, would be hit within its first frames back, and
// would not be hit in the first frame of the return after another stay as long.
bool leaves_again(const planner_state& planner, const game_state& predicted);

// The ship of `observed` (the extended model's game) and the planner's `doubted` states (not
// yet run on to the next command) from the poses the extended model holds possible. After
// hyperspace, only the ship back at rest and the ship as fast as it went; once the returns seen
// so far all came back one way, only that way, and the ship of `observed` is one of that way. A
// return counts once the extended model is left with one way. Where no pose is of a way kept,
// the extended model's own stands alone.
void take_poses(planner_state& planner, const ship_poses& poses, game_state& observed);

// A new wave's large rocks come in on the field's two entry edges, y = 0 and x = 0, once the
// field has held no rock for the server's wait, and in the first frame they show they are
// already one step in. watch_waves takes in the field of the world model's frame (`synced`),
// `frames_advanced` after the one before: the empty frames counted, and a wait noted where rocks
// come after them.
void watch_waves(planner_state::wave_watch& watch, std::int32_t frames_advanced, const game_state& synced);

// Where the wait is short (the latest two waves of this game came in within `short_wave_wait`
// empty frames), a ship near an entry edge when the last rock goes cannot get clear before the
// wave. So with the last rocks left (a weight of at most `last_rocks_weight`) and the ship near
// an edge, the aim's turn and fire stand, but the ship thrusts only where its heading takes it
// away from the edges it is near, and not beyond the speed its escapes are good for; and the
// last small rock, whose hit would empty the field, is not shot while the ship makes for the
// centre as the first thread does on an empty field (toward_centre), and `holds_fire`, where
// given, says so. `aimed` otherwise.
inline constexpr std::int32_t short_wave_wait = 60;
inline constexpr std::int32_t last_rocks_weight = 3;
std::uint8_t clear_of_entry_edges(const planner_state::wave_watch& waves, const game_state& predicted,
                                  std::uint8_t aimed, bool* holds_fire = nullptr);

// On an empty field, the frames from the state the next command acts in to the first frame of
// the next wave, as this game's waits say: the shorter of the latest two (the latest alone where
// only one was seen) less the empty frames counted up to the decision's frame and the `pending`
// frames from there to that state; at least 1 for a wave already due. -1 where no wait was seen.
std::int32_t frames_to_wave(const planner_state::wave_watch& waves, std::int32_t pending);

// On an empty field with no intruder, with the next wave `due` frames on (frames_to_wave, 1 up
// to `wave_lookahead`): `aimed`, the first thread's way to the centre, where that way, rehearsed
// frame by frame, keeps the ship out of a large rock's reach of the entry edges in the frames
// around the wave's first; else the first command of the plan of the escape family (no thrust
// as well) that keeps the most room from them then, and of those that keep enough, the one that
// has the ship nearest the centre as the wave comes in. A fast ship on its way to the centre
// crosses the far edges and may be on one as the wave comes in. `aimed` in every other case.
inline constexpr std::int32_t wave_lookahead = 60;
std::uint8_t clear_of_wave(const game_state& predicted, std::int32_t due, std::uint8_t aimed);

// One decision of thread 1 on the world model of the update it belongs to, and on the extended
// model's game of the same frame when there is one (else on the world model's, with the ship's
// velocity measured). With an extended game, the planner aims for itself (`aims`, see aim_on).
// `poses` (with an extended game) holds the ship's poses that the extended model still holds
// possible, the game's own first.
void planner_decide(planner_state& planner, const world_model& world, const game_state* extended,
                    const ship_poses* poses, std::int32_t& score, std::uint8_t& command);

// The planner's choice on `predicted` (the state the next command acts in: the decision's
// observed game with the commands sent since run on), when the first thread sends `baseline`;
// each plan is judged by the worst of `predicted` and the ship's other poses in the planner's
// `doubted`.
planner_choice choose_plan(planner_state& planner, const game_state& predicted, std::uint8_t baseline);

// How the ship of `predicted` fares under `plan` against the world run in `planner`, where the
// plan's first command acts `shift` frames (-1, 0 or more) after the frame the world run starts
// from; the hit frame is counted in the world run's frames.
plan_outcome try_plan(const planner_state& planner, const game_state& predicted,
                      const escape_plan& plan, std::int32_t shift = 0);

// The states the next command acts in under the latch timings other than the command lag's that
// the latest frames of `world` showed, a frame sooner or later, into the planner's `timings`:
// `observed` run on with the commands sent since as each timing runs them.
void take_timings(planner_state& planner, const world_model& world, const game_state& observed);

// How far (fine units, on either axis, on the torus) the ship of any plan of the family can be,
// `frame` frames on, from the ship left alone (the plan of no turn and no thrust).
std::int32_t plan_spread(std::int32_t frame);

// Fills the world run of `planner` from `predicted` with `fire` (key_fire or 0) pressed in the
// first frame and nothing after; frame 0 is `predicted` itself, for a timing a frame sooner. Each
// frame keeps only the obstacles that a plan's ship, from `predicted`, one of the planner's
// `doubted` poses or one of its `timings`, can come near enough for its outcome to count them
// (see plan_spread); the others change no outcome.
void run_world(planner_state& planner, const game_state& predicted, std::uint8_t fire);

// The first frame (1..) in which the ship of a state run forward under `first` and then
// nothing is hit, or planner_horizon + 1; the run is `frames` long (at most planner_horizon). The
// intruder's reach grows by `intruder_room` (see planner_state::intruder_room).
std::int32_t first_hit_under(const game_state& predicted, std::uint8_t first,
                             std::int32_t frames = planner_horizon, std::int32_t intruder_room = 0);

// The same when the first thread goes on deciding: `first` is its command for the first frame,
// and the deciding context (`planner.deciding()`) decides each frame after on the simulated game.
// A frame in which it escapes ends the run: planner_horizon + 1.
// The run is `frames` long (at most planner_horizon).
std::int32_t first_hit_following(planner_state& planner, const game_state& predicted, std::uint8_t first,
                                 std::int32_t frames);

}  // namespace quorvane
