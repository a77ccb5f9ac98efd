#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "arcade/game/game.hpp"
#include "arcade/server/recording.hpp"
#include "arcade/server/server_protocol.hpp"
#include "arcade/server/server_summary.hpp"

namespace arcade {

// One game as the server runs it, without a network: the game, the key latch, the frame count
// and the recording of what was sent and received. The UDP server and the match runner both
// drive their games through it, so a game plays the same whichever of them runs it.
class game_host {
public:
    // `recording` may be null; otherwise its game must have been begun, and is ended by the owner.
    game_host(std::uint32_t seed, std::int64_t frame_limit, recording_writer* recording,
              const variant& choices = variants[0]);

    // A key datagram from the player, arriving after the frame last sent.
    void receive_key(key_datagram key);
    void receive_name(const player_name& name);

    // One tick: the game frame runs with the command latched at the previous tick, the newest
    // key datagram is latched, and the frame datagram goes into `datagram`.
    void tick(std::span<std::uint8_t, frame_datagram_size> datagram);

    // After a tick: no ships left, or the match length reached.
    bool finished() const { return game_.over() || frames_ >= frame_limit_; }
    game_end natural_end() const { return game_.over() ? game_end::ships : game_end::frames; }

    std::int64_t frames() const { return frames_; }
    // The buttons the last tick ran its frame with.
    std::uint8_t buttons() const { return buttons_; }
    std::int64_t late_frames() const { return late_frames_; }
    const game& current_game() const { return game_; }
    // For tests that set up a situation directly; the game goes on from the state given.
    game& mutable_game() { return game_; }
    bool named() const { return named_; }
    const player_name& name() const { return name_; }

    // The game's variant and figures, the late frames, the key datagrams and the player's name.
    void fill_summary(game_summary& summary) const;

private:
    game game_;
    key_latch latch_;
    recording_writer* recording_;
    std::int64_t frame_limit_;
    std::int64_t frames_ = 0;        // frames run and sent
    std::uint8_t buttons_ = 0;
    std::int64_t late_frames_ = 0;
    std::int64_t key_datagrams_ = 0;
    player_name name_{};
    bool named_ = false;
    // The game's losses by cause written to the recording so far: a tick writes the new ones.
    std::array<std::int32_t, loss_causes> losses_written_{};
};

}  // namespace arcade
