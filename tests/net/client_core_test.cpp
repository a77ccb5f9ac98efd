#include "net/client_core.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "model/sent_commands.hpp"
#include "net/datagrams.hpp"
#include "player/direct_player.hpp"
#include "player/frame_pipeline.hpp"
#include "support/display_list.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using us = std::chrono::microseconds;

constexpr us period{16667};

// The player as the core sees it: it answers each frame with the next of a run of commands,
// notes what the core told it of the keys sent, and can take its time over a hand-over.
class noting_player final : public frame_player {
public:
    explicit noting_player(us& clock) : clock_(clock) {}

    std::uint8_t hand_over(std::span<const std::uint8_t, frame_datagram_size> datagram, std::uint8_t ping,
                           const sent_keys& keys) override {
        if (slow_frames.contains(datagram[frame_number_offset])) clock_ += slow_by;
        answered_frames.push_back(datagram[frame_number_offset]);
        answered_pings.push_back(ping);
        last_keys = keys;
        return next_command();
    }
    std::uint8_t answer_without_frame() override { return command_; }

    std::set<std::uint8_t> slow_frames;  // hand-overs that take `slow_by`
    us slow_by = 12ms;
    std::vector<std::uint8_t> answered_frames;
    std::vector<std::uint8_t> answered_pings;
    sent_keys last_keys;

private:
    std::uint8_t next_command() { return command_ = static_cast<std::uint8_t>((command_ + 1) % 32); }
    us& clock_;
    std::uint8_t command_ = 0;
};

// The player that ships, without its threads, as the match runner drives it: every frame
// handed over goes through the update (which takes in only new ones) and the first thread's
// decision, whose proposal answers the next new frame.
class deciding_player final : public frame_player {
public:
    deciding_player() : direct_(pipeline, out_) {}

    std::uint8_t hand_over(std::span<const std::uint8_t, frame_datagram_size> datagram, std::uint8_t ping,
                           const sent_keys& keys) override {
        const std::uint8_t key = direct_.hand_over(datagram, ping, keys);
        pipeline.update(out_);
        std::int32_t score = 0;
        std::uint8_t command = 0;
        pipeline.decide(0, score, command);
        direct_.propose(score, command);
        return key;
    }
    std::uint8_t answer_without_frame() override { return direct_.answer_without_frame(); }

    frame_pipeline pipeline;

private:
    std::ostringstream out_;
    direct_player direct_;
};

// The core against a game server over a path of the test's making, all on one clock: the
// server ticks once a period, latching the newest key datagram that has arrived and echoing its
// ping in the frame it sends; each datagram takes the one-way latency, unless the test drops it.
class ScriptedPath : public ::testing::Test, private client_port {
protected:
    // A fresh run of `ticks` ticks over the path as the test has set it.
    void play(std::int64_t ticks) {
        clock_ = us{0};
        timers_ = timer_schedule{};
        to_server_.clear();
        to_client_.clear();
        latched_ = 0;
        keys_sent_by_ping_.fill(0);
        player_.emplace(clock_);
        player_->slow_frames = slow_frames;
        answers_sent_ = 0;
        frame_player& answering = deciding != nullptr ? static_cast<frame_player&>(*deciding) : *player_;
        latched_by_tick.clear();
        core_.emplace(static_cast<client_port&>(*this), answering, out_,
                      client_settings{5000ms, redundant_keys, hold_answers});
        core_->start();
        for (std::int64_t tick = 1; tick <= ticks; ++tick) {
            const us time = tick * period;
            client_until(time);
            for (auto key = to_server_.begin(); key != to_server_.end() && key->first <= time;) {
                latched_ = key->second;
                key = to_server_.erase(key);
            }
            latched_by_tick.push_back(latched_);
            if (!lost_frames.contains(tick))
                to_client_.push_back({time + latency + (frame_late ? frame_late(tick) : us{0}), tick, latched_});
        }
        client_until(ticks * period + latency + period);
    }

    std::chrono::microseconds now() override { return clock_; }
    void send(std::span<const std::uint8_t> datagram) override {
        if (datagram.size() != key_datagram_size) return;
        const std::uint8_t ping = datagram[ping_number_offset];
        ++keys_sent_by_ping_[ping];
        // A key datagram whose every copy is lost never arrives.
        if (lost_answers.contains(ping) && keys_sent_by_ping_[ping] == 1) return;
        const std::int64_t sent = answers_sent_++;
        const us arrival = clock_ + latency + (late_answer && late_answer(sent) ? late_by : us{0}) +
                           (answer_late ? answer_late(sent) : us{0});
        auto place = std::upper_bound(to_server_.begin(), to_server_.end(), arrival,
                                      [](us at, const auto& key) { return at < key.first; });
        to_server_.insert(place, {arrival, ping});
    }
    void set_timer(client_timer timer, std::optional<std::chrono::microseconds> at) override { timers_.set(timer, at); }

    // The client's timers due by `time` and the frames due before it, in time order.
    void client_until(us time) {
        for (;;) {
            const auto timer = timers_.next();
            const bool frame_due = !to_client_.empty() && to_client_.front().at < time;
            const bool timer_due = timer && timer->at <= time;
            if (!frame_due && !timer_due) return;
            if (timer_due && (!frame_due || timer->at <= to_client_.front().at)) {
                timers_.set(timer->timer, std::nullopt);
                clock_ = std::max(clock_, timer->at);
                core_->timer_expired(timer->timer);
                continue;
            }
            const frame_on_way frame = to_client_.front();
            to_client_.erase(to_client_.begin());
            clock_ = std::max(clock_, frame.at);
            const auto datagram = testing::display_list().halt().datagram(
                static_cast<std::uint8_t>(frame.tick), frame.echo);
            core_->take_datagram(datagram);
        }
    }

    const client_counts& counts() const { return core_->counts(); }
    const noting_player& player() const { return *player_; }
    // Key datagrams beyond one answer a frame, the first key datagram and the keep-alive.
    std::int64_t extra_keys_sent() const { return counts().keys_sent - counts().frames_answered - 2; }

    us latency{0};
    std::set<std::int64_t> lost_frames;  // by tick
    // How much longer than the latency the frame of each tick takes; less than a period.
    std::function<us(std::int64_t)> frame_late;
    std::set<std::uint8_t> lost_answers;  // by ping: the first datagram of that ping
    std::set<std::uint8_t> slow_frames;   // by frame number: hand-overs that take 12 ms
    bool redundant_keys = true;
    // Key datagrams, by the order they are sent in (from 0), that take `late_by` more.
    std::function<bool(std::int64_t)> late_answer;
    us late_by{4ms};
    // How much longer than the latency each key datagram takes, by the order they are sent in.
    std::function<us(std::int64_t)> answer_late;
    bool hold_answers = true;
    // The ping each tick latched, from the first tick.
    std::vector<std::uint8_t> latched_by_tick;
    // Answers the frames in place of the noting player where set.
    deciding_player* deciding = nullptr;

private:
    struct frame_on_way {
        us at;
        std::int64_t tick;
        std::uint8_t echo;
    };
    std::ostringstream out_;
    us clock_{0};
    timer_schedule timers_;
    std::optional<noting_player> player_;
    std::optional<client_core> core_;
    std::vector<std::pair<us, std::uint8_t>> to_server_;  // by arrival
    std::vector<frame_on_way> to_client_;
    std::uint8_t latched_ = 0;
    std::array<int, 256> keys_sent_by_ping_{};
    std::int64_t answers_sent_ = 0;
};

// At any steady round trip the echoes move on by one answer a frame: no fault, so even where
// asked for, nothing goes out but one answer a frame, the first key datagram and the keep-alive;
// and every answer records the frame it answered.
TEST_F(ScriptedPath, ASteadyRoundTripIsNoFault) {
    for (const us one_way : {0ms, 10ms, 25ms, 50ms}) {
        SCOPED_TRACE(one_way.count());
        latency = one_way;
        play(900);
        EXPECT_EQ(extra_keys_sent(), 0);
        EXPECT_EQ(counts().keep_alives, 2);  // the one at once, the one pending at the first frame
        const sent_keys& keys = player().last_keys;
        const std::size_t answers = player().answered_pings.size();
        ASSERT_GT(answers, 800u);
        for (std::size_t a = answers - 200; a < answers - 1; ++a)
            EXPECT_EQ(keys.frames[player().answered_pings[a]], player().answered_frames[a]) << "answer " << a;
    }
}

// What the frames show, after a steady stretch at a round trip of three frames, and whether it
// counts as a fault of the path.
TEST_F(ScriptedPath, TheFaultRule) {
    const struct {
        const char* what;
        std::set<std::int64_t> lost_frames;
        std::set<std::uint8_t> lost_answers;
        std::set<std::uint8_t> slow_frames;
        bool fault;
    } cases[] = {
        {"steady", {}, {}, {}, false},
        {"a frame lost on the way", {400}, {}, {}, true},
        {"an answer lost on the way", {}, {150}, {}, true},
        {"a hand-over that took most of a period", {}, {}, {144}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        latency = 25ms;
        lost_frames = c.lost_frames;
        lost_answers = c.lost_answers;
        slow_frames = c.slow_frames;
        play(500);
        EXPECT_EQ(extra_keys_sent() > 0, c.fault) << extra_keys_sent();
    }
}

// The keep-alive pending at the first frame leaves late in a period, beside the answers: its
// echo may stand between two answers' or take a tick of their own, and neither is a fault.
TEST_F(ScriptedPath, TheKeepAliveIsNoFaultWhereverItLands) {
    for (const us one_way : {0ms, 3ms, 8ms, 25ms}) {
        SCOPED_TRACE(one_way.count());
        latency = one_way;
        play(400);
        EXPECT_EQ(extra_keys_sent(), 0);
    }
}

// Where the answers are known to have time to spare (a command sent again later was echoed
// with them),
// a frame that does not come is answered a quarter period after its time; where they have none
// (the round trip ends right at a tick), it is not, as the answer would come too late.
TEST_F(ScriptedPath, OverdueFramesAreAnsweredOnlyWhereTheAnswerStillCounts) {
    for (const auto& [one_way, answered] : {std::pair{0ms, true}, std::pair{25ms, false}}) {
        SCOPED_TRACE(one_way.count());
        latency = one_way;
        lost_frames = {100, 300, 301};
        play(360);
        EXPECT_EQ(counts().overdue_answers > 0, answered) << counts().overdue_answers;
        EXPECT_GT(counts().answers_again, 0);
        EXPECT_GT(counts().commands_again, 0);
    }
}

// Not asked for, nothing extra goes out, faults or not.
TEST_F(ScriptedPath, NothingExtraUnlessAsked) {
    latency = 10ms;
    lost_frames = {100, 300, 301};
    lost_answers = {50, 200};
    redundant_keys = false;
    play(400);
    EXPECT_EQ(extra_keys_sent(), 0);
}

// A round trip that ends right at a tick: an answer a little late is latched a tick later, so
// the echoes show two latch distances. The player's world model says both, and runs on with the
// one most of the latest frames showed: one late answer in four leaves it where a steady path
// has it, and once most are late it moves one on.
TEST_F(ScriptedPath, TheLatchDistanceMovesBetweenTwoValuesWithTheAnswersThatCome) {
    latency = 25ms;
    redundant_keys = false;
    const auto lags_after = [&](std::int64_t ticks, std::function<bool(std::int64_t)> late) {
        const auto player = std::make_unique<deciding_player>();  // the models are large
        deciding = player.get();
        late_answer = std::move(late);
        play(ticks);
        deciding = nullptr;
        EXPECT_EQ(extra_keys_sent(), 0);
        const world_model& world = player->pipeline.world;
        const lag_span span = lags_lately(world);
        return std::array{span.least, span.most, world.snapshot.command_lag};
    };
    const auto steady = lags_after(400, nullptr);
    const std::uint8_t lag = steady[2];
    ASSERT_GE(lag, 3);
    EXPECT_EQ(steady, (std::array<std::uint8_t, 3>{lag, lag, lag}));

    const std::uint8_t later = lag + 1;
    EXPECT_EQ(lags_after(400, [](std::int64_t sent) { return sent % 4 == 0; }),
              (std::array<std::uint8_t, 3>{lag, later, lag}));
    EXPECT_EQ(lags_after(400, [](std::int64_t sent) { return sent < 300 ? sent % 4 == 0 : sent % 4 != 0; }),
              (std::array<std::uint8_t, 3>{lag, later, later}));
}

// Frames that come with jitter are answered as late as they came. Where the round trip has
// time to spare, every answer counts for the frame it answered, also the one that leaves later
// than any before it; where answers that left late were skipped (the next came before the tick
// they missed), an answer as late counts for the next frame. (Answers sent at once: where the
// echoes blur which side of the tick an offset lands on, the client would hold them.)
TEST_F(ScriptedPath, AnswersToFramesThatComeWithJitterCountForTheFrameTheEchoesShow) {
    redundant_keys = false;
    hold_answers = false;
    frame_late = [](std::int64_t tick) { return us{(tick * 37 % 41) * 100}; };  // 0 to 4 ms
    const struct {
        us one_way;
        us skipped_from;  // answers sent this late or later miss their tick
    } cases[] = {
        {12ms, 1s},           // a round trip of 24 to 28 ms: latched two ticks on, none skipped
        {period - 1ms, 2ms},  // it ends 2 ms before the second tick
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.one_way.count());
        latency = c.one_way;
        play(900);
        const sent_keys& keys = player().last_keys;
        const std::size_t answers = player().answered_pings.size();
        ASSERT_GT(answers, 800u);
        std::int64_t late = 0;
        for (std::size_t a = answers - 400; a < answers - 1; ++a) {
            const std::uint8_t frame = player().answered_frames[a];
            // The tick of the frame: the latest of that 8-bit number.
            std::int64_t tick = 900 - static_cast<std::uint8_t>(900 - frame);
            const bool skipped = frame_late(tick) > c.skipped_from + 500us;
            const bool on_time = frame_late(tick) < c.skipped_from - 500us;
            if (!skipped && !on_time) continue;
            late += skipped ? 1 : 0;
            EXPECT_EQ(keys.frames[player().answered_pings[a]], static_cast<std::uint8_t>(frame + (skipped ? 1 : 0)))
                << "answer " << a << ", frame " << frame_late(tick).count() << " us late";
        }
        if (c.skipped_from < 1s) {
            EXPECT_GT(late, 50);
        }
    }
}

// Jitter both ways spreads the answers sent at once over a tick: a prompt one that the path
// takes long misses it, and the next, taken short, reaches it as well, so that the one before
// runs twice and the late one never. Held to the hold point, every answer lands after the later
// tick: each runs once, a frame later than the prompt ones, and counts for the frame it answered.
TEST_F(ScriptedPath, AnswersThatLandOnEitherSideOfATickAreHeldToTheLaterOne) {
    redundant_keys = false;
    latency = period - 3ms;  // the prompt answers reach the server 6 ms before the tick
    frame_late = [](std::int64_t tick) { return us{(tick * 37 % 61) * 100}; };          // 0 to 6 ms
    answer_late = [](std::int64_t sent) { return us{(sent * 53 % 67) * 100 + 100}; };  // 0.1 to 6.7 ms
    for (const bool hold : {false, true}) {
        SCOPED_TRACE(hold);
        hold_answers = hold;
        play(900);
        const sent_keys& keys = player().last_keys;
        const std::size_t answers = player().answered_pings.size();
        ASSERT_GT(answers, 800u);
        std::array<int, 256> latched{};
        for (std::size_t tick = 400; tick < 880; ++tick) ++latched[latched_by_tick[tick]];
        int skipped = 0;
        int own_frame = 0;
        for (std::size_t a = answers - 400; a < answers - 60; ++a) {
            const std::uint8_t ping = player().answered_pings[a];
            skipped += latched[ping] == 0 ? 1 : 0;
            own_frame += keys.frames[ping] == player().answered_frames[a] ? 1 : 0;
        }
        if (hold) {
            EXPECT_EQ(skipped, 0);
            EXPECT_EQ(own_frame, 340);
        } else {
            EXPECT_GT(skipped, 20);
        }
        EXPECT_EQ(extra_keys_sent(), 0);
        EXPECT_EQ(counts().keys_sent, counts().frames_answered + 2);
    }
}

}  // namespace
}  // namespace quorvane
