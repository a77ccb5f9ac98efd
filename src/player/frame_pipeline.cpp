/*
 * Carries a frame through decode, update and decision. The network side decodes a datagram, marks
 * whether its 8-bit frame number is ahead of the newest seen, and records the key sent. The first
 * thread's update feeds the world model, the extended model and, with the planner on, one of two
 * alternating copies. decide sends thread 1 to the planner, on the copy its decision belongs to,
 * and every other thread to the ordinary decision.
 */
#include "player/frame_pipeline.hpp"

#include <algorithm>

namespace quorvane {

frame_pipeline::frame_pipeline() : decision(world) {}

void frame_pipeline::reset() {
    reset_model(world);
    reset_extended_model(extended);
    any_frame_ = false;
    frame_is_new_ = false;
    newest_frame_number_ = 0;
    key_sent_last_ = 0;
    updates_ = 0;
    planner_decisions_ = 0;
}

void frame_pipeline::take_datagram(std::span<const std::uint8_t, frame_datagram_size> datagram,
                                   std::uint8_t ping, const sent_keys& keys, std::uint8_t key,
                                   std::ostream& out) {
    decode_datagram(datagram, keys, out);
    record_key(ping, key);
}

void frame_pipeline::decode_datagram(std::span<const std::uint8_t, frame_datagram_size> datagram,
                                     const sent_keys& keys, std::ostream& out) {
    display_list_decoder(datagram.first<vector_ram_size>(), frame, out);
    frame.frame_number = datagram[frame_number_offset];
    frame.ping_echo = datagram[ping_echo_offset];
    // The world model's own rule: a frame is new when it is 1..127 frames ahead.
    frame_is_new_ = !any_frame_ || static_cast<std::int8_t>(frame.frame_number - newest_frame_number_) > 0;
    if (frame_is_new_) newest_frame_number_ = frame.frame_number;
    any_frame_ = true;
    frame.key_history = keys.commands;
    frame.key_frames = keys.frames;
}

void frame_pipeline::record_key(std::uint8_t ping, std::uint8_t key) {
    frame.key_history[ping] = key;
    // Stamped with the newest frame number, not the decoded one, so an old frame's answer counts
    // as sent for the newest frame.
    frame.key_frames[ping] = newest_frame_number_;
    key_sent_last_ = key;
    frame.next_ping = static_cast<std::uint8_t>(ping + 1);  // wraps from 255 to 0
}

void frame_pipeline::update(std::ostream& out) {
    update_world_model(world, frame, out);
    if (extended_enabled) update_extended_model(extended, world, frame);
    if (planner_enabled) {
        // Copies alternate by update: update 1 writes copy 0, update 2 copy 1, update 3 copy 0
        // again.
        const std::size_t copy = updates_++ % 2;
        planner_worlds_[copy] = world;
        planner_games_[copy] = extended.observed;
        planner_poses_[copy] = possible_poses(extended.ship);
        planner_games_known_[copy] = extended_enabled && extended.valid != 0;
    }
}

void frame_pipeline::decide(int thread_index, std::int32_t& score, std::uint8_t& command) {
    if (thread_index != 1 || !planner_enabled) {
        quorvane::decide(decision, thread_index, score, command);
        return;
    }
    // The decision before any update has nothing to plan on, like the first thread's.
    const std::uint32_t decision_number = planner_decisions_++;
    if (decision_number == 0) {
        score = 0;
        command = 0;
        return;
    }
    // Decision k reads the copy that update k wrote: decision 1 reads copy 0, decision 2 copy 1.
    const std::size_t copy = (decision_number - 1) % 2;
    const bool known = planner_games_known_[copy];
    // Without a known extended game, the planner gets null for both the game and the poses.
    planner_decide(planner, planner_worlds_[copy], known ? &planner_games_[copy] : nullptr,
                   known ? &planner_poses_[copy] : nullptr, score, command);
}

}  // namespace quorvane
