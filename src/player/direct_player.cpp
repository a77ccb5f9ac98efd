/*
 * Runs the hand-over without threads: each datagram is decoded, then answered with the best
 * proposal when its frame is new, otherwise with the key command sent last, and propose keeps the
 * highest score since then.
 */
#include "player/direct_player.hpp"

namespace quorvane {

direct_player::direct_player(frame_pipeline& pipeline, std::ostream& decoder_out)
    : pipeline_(pipeline), decoder_out_(decoder_out) {}

std::uint8_t direct_player::hand_over(std::span<const std::uint8_t, frame_datagram_size> datagram,
                                      std::uint8_t ping, const sent_keys& keys) {
    pipeline_.decode_datagram(datagram, keys, decoder_out_);
    std::uint8_t key = pipeline_.key_sent_last();
    if (pipeline_.frame_is_new()) {
        key = best_key_;
        // The key stays, so without a better proposal it goes out again; only a positive score
        // replaces it.
        best_score_ = 0;
    }
    pipeline_.record_key(ping, key);
    return key;
}

std::uint8_t direct_player::answer_without_frame() {
    pipeline_.note_key_sent(best_key_);
    return best_key_;
}

void direct_player::propose(std::int32_t score, std::uint8_t key) {
    if (score <= best_score_) return;
    best_score_ = score;
    best_key_ = key;
}

}  // namespace quorvane
