#include "arcade/match/loss_witness.hpp"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace arcade {
namespace {

// A path of 25 ms each way, scripted frame by frame: each frame taken in is answered with a
// ping of its own (the frame's low byte), and the player counts on a lag of 4. Tick t latches
// the answer to frame t - 4 unless the script says otherwise.
struct scripted_path {
    static constexpr std::int64_t latency_us = 25'000;
    loss_witness witness{latency_us};

    std::uint8_t least_lag = 4;  // the lags the player had seen lately
    std::uint8_t most_lag = 4;

    void frame(std::int64_t n, std::int64_t late_us = 0) {
        witness.taken(n, late_us, 4, least_lag, most_lag);
        witness.sent(static_cast<std::uint8_t>(n), n);
    }
    void tick(std::int64_t t, std::int64_t answer) { witness.latched(t, static_cast<std::uint8_t>(answer)); }
};

// Frames 80..89 steady: each taken on time, and tick t latching the answer to t - 4, so frame
// t + 1 runs the answer counted on.
scripted_path steady_until_90() {
    scripted_path path;
    for (std::int64_t n = 80; n < 90; ++n) {
        path.frame(n);
        path.tick(n, n - 4);
    }
    return path;
}

TEST(loss_witness, says_which_frames_were_lacked_late_and_run_with_another_answer) {
    struct step {
        std::int64_t frame;
        bool taken;
        std::int64_t late_us;
        std::int64_t answer_latched;  // by the tick of the same number
    };
    // The ship is lost in frame 100. Frame 93 never comes, so it is never answered; 95 comes
    // 12 ms late, and its answer misses the tick of 99, which latches 94's once more: frame 100
    // runs 94's answer where 95's was counted on. Frame 98 runs 92's answer where 93's would have
    // run, but 93's was never counted on.
    const step script[] = {
        {90, true, 0, 86}, {91, true, 0, 87}, {92, true, 0, 88},      {93, false, 0, 89}, {94, true, 0, 90},
        {95, true, 12'000, 91}, {96, true, 0, 92}, {97, true, 0, 92}, {98, true, 0, 94},  {99, true, 0, 94},
    };
    scripted_path path = steady_until_90();
    for (const step& s : script) {
        if (s.taken) path.frame(s.frame, s.late_us);
        path.tick(s.frame, s.answer_latched);
    }
    EXPECT_EQ(path.witness.describe(100, loss_cause::rock),
              "frame 100 (rock); frames 92-99: lacked 93; took late 95 (+12 ms); 100 ran the answer to 94, counted "
              "on 95 (the player counted on a lag of 4)");
}

TEST(loss_witness, leaves_out_the_frames_the_path_could_not_have_brought_yet) {
    // Steady to the end; frame 99 is still on its way when the ship is lost in frame 100 (25 ms
    // and half a frame are more than a frame period), so it is not lacked.
    scripted_path path = steady_until_90();
    for (std::int64_t n = 90; n < 100; ++n) {
        if (n != 99) path.frame(n);
        path.tick(n, n - 4);
    }
    EXPECT_EQ(path.witness.describe(100, loss_cause::intruder_shot),
              "frame 100 (intruder's shot); frames 92-99: all taken on time, each run with the answer counted on "
              "(the player counted on a lag of 4)");
    // The same loss a frame after the ship came back from hyperspace says so first.
    EXPECT_EQ(path.witness.describe(100, loss_cause::intruder_shot, 1),
              "frame 100 (intruder's shot, 1 frame after the ship came back from hyperspace); frames 92-99: all "
              "taken on time, each run with the answer counted on (the player counted on a lag of 4)");
    // A return long before is not.
    EXPECT_EQ(path.witness.describe(100, loss_cause::intruder_shot, 61),
              path.witness.describe(100, loss_cause::intruder_shot));
}

TEST(loss_witness, names_the_lags_seen_lately_where_they_differed) {
    // Jitter: some answers came a tick early lately. The player still counts on 4; frame 97's
    // answer is latched early, by the tick of 100, and frame 101 runs it.
    scripted_path path = steady_until_90();
    path.least_lag = 3;
    for (std::int64_t n = 90; n < 101; ++n) {
        path.frame(n);
        path.tick(n, n == 100 ? 97 : n - 4);
    }
    EXPECT_EQ(path.witness.describe(101, loss_cause::rock),
              "frame 101 (rock); frames 93-100: 101 ran the answer to 97, counted on 96 (the player counted on a "
              "lag of 4; the frames before showed lags of 3 to 4)");
}

}  // namespace
}  // namespace arcade
