#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "format/believed_view.hpp"
#include "format/bytes.hpp"
#include "live/game_reckoning.hpp"
#include "record/player_recorder.hpp"
#include "screen/decoded_frame.hpp"
#include "watch/feed.hpp"

namespace quorvane {

// The live page's feed of the player's game. It reads the records the recorder's thread takes
// off the rings (frames as they came, keys as they left, the first thread's views) and, after
// each pass over them, hands the newest frame that the player has a view of to `publish` as a
// frame message, with what the player measured: the keys it answered with, the frames late and
// missing, the round trip, and its reckoning of the score and ships. Runs on the recorder's
// thread alone; allocates nothing after it is made.
class player_feed final : public record_listener {
public:
    using publisher = std::function<void(std::span<const std::uint8_t>)>;
    explicit player_feed(publisher publish);

    void take(std::span<const std::uint8_t> record) override;
    void pass_done() override;

private:
    struct held_frame {
        live_feed::frame_message message;
        bool held = false;
    };

    void take_frame(const recording_format::frame_record& frame);
    void take_key(const recording_format::key_record& key);
    void take_view(const recording_format::believed_view& view);

    publisher publish_;
    // The last frames, by arrival: a view comes after its frame, often in the next pass.
    std::array<held_frame, 8> frames_{};
    std::uint32_t newest_ = 0;
    std::uint32_t published_ = 0;
    recording_format::believed_view view_{};
    bool has_view_ = false;

    decoded_frame decoded_;
    game_reckoning reckoning_;
    std::uint8_t keys_ = 0;
    std::uint32_t late_ = 0;
    std::uint32_t missing_ = 0;
    std::int32_t round_trip_us_ = live_feed::round_trip_unknown;
    bool had_frame_ = false;
    std::uint8_t last_number_ = 0;
    std::int64_t last_time_ = 0;
    std::int64_t period_us_ = 0;  // the frames' period as they came, smoothed
    std::array<std::int64_t, 256> sent_at_{};  // the answer's time by ping, 0 once echoed
    std::array<std::uint8_t, live_feed::frame_message_size_most> room_{};
};

}  // namespace quorvane
