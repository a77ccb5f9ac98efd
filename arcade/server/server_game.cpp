/*
 * Runs one game a tick at a time for whichever loop drives it. Keys from the player go into a
 * latch, and each tick runs the game frame with the buttons latched at the tick before, then
 * latches the newest key and writes the frame datagram. With a recording, keys, names, frames and
 * each new loss are copied into it as they happen. The counts of frames, late frames and key
 * datagrams kept along the way feed fill_summary when the game ends.
 */
#include "arcade/server/server_game.hpp"

namespace arcade {

// losses_written_ starts from the loss counts the new game already reports, because game_ is
// declared first and so is built before it; only losses a tick adds are recorded.
game_host::game_host(std::uint32_t seed, std::int64_t frame_limit, recording_writer* recording,
                     const variant& choices)
    : game_(seed, choices), recording_(recording), frame_limit_(frame_limit),
      losses_written_(game_.statistics().ships_lost_to) {}

void game_host::receive_key(key_datagram key) {
    latch_.receive(key);
    ++key_datagrams_;
    // The arrival frame is frames_, the number of frames sent so far, so a key that arrives before
    // the first tick is recorded at 0.
    if (recording_ != nullptr) recording_->add_key(frames_, key);
}

void game_host::receive_name(const player_name& name) {
    name_ = name;
    named_ = true;
    if (recording_ != nullptr) recording_->add_name(frames_, name);
}

void game_host::tick(std::span<std::uint8_t, frame_datagram_size> datagram) {
    // The buttons are read before latch() runs, so the frame uses the command latched at the
    // previous tick and never the key just received.
    const std::uint8_t buttons = latch_.buttons();
    buttons_ = buttons;
    game_.run_frame(buttons);
    ++frames_;
    // The first tick latches the datagram that started the game; after that, a tick that finds
    // nothing new means the previous frame was not answered in time.
    if (!latch_.latch() && frames_ > 1) ++late_frames_;
    game_.draw(datagram.first<vector_ram_size>());
    // The frame number is sent in one byte and wraps: frame 300 goes out as 44.
    datagram[frame_number_offset] = static_cast<std::uint8_t>(frames_);
    datagram[ping_echo_offset] = latch_.ping_echo();
    if (recording_ == nullptr) return;
    recording_->add_frame(frames_, buttons, game_.statistics().score, game_.ships_left(), datagram);
    const std::array<std::int32_t, loss_causes>& lost = game_.statistics().ships_lost_to;
    // Each cause's count may have risen by more than one in a frame, and each rise gets its own
    // record with this tick's frame: a count that went from 1 to 3 writes two losses.
    for (std::size_t c = 0; c < loss_causes; ++c) {
        for (; losses_written_[c] < lost[c]; ++losses_written_[c])
            recording_->add_loss(frames_, static_cast<loss_cause>(c));
    }
}

void game_host::fill_summary(game_summary& summary) const {
    const game_statistics& statistics = game_.statistics();
    summary.variant = game_.choices().number;
    summary.frames = frames_;
    summary.score = statistics.score;
    summary.ships_lost = statistics.ships_lost;
    summary.waves = statistics.waves;
    summary.shots_fired = statistics.shots_fired;
    summary.hits = statistics.hits;
    summary.late_frames = late_frames_;
    summary.key_datagrams = key_datagrams_;
    // The player field is set only once a name has arrived; otherwise it keeps whatever the
    // summary already held.
    if (named_) summary.player = printable_name(name_);
}

}  // namespace arcade
