#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>

#include "player/frame_pipeline.hpp"
#include "player/frame_player.hpp"

namespace quorvane {

// The player's pipeline without threads, for a caller that runs the player threads' steps
// itself between datagrams (the match runner, the fuzz target): each hand-over decodes the
// frame and answers a new one with the best proposal since the hand-over of the new frame
// before it, an old or repeated one with the key command sent last, as the frame exchange does.
// The caller then updates the pipeline and proposes each thread's decision in turn.
class direct_player final : public frame_player {
public:
    // The decoder's messages go to `decoder_out`.
    direct_player(frame_pipeline& pipeline, std::ostream& decoder_out);

    std::uint8_t hand_over(std::span<const std::uint8_t, frame_datagram_size> datagram,
                           std::uint8_t ping, const sent_keys& keys) override;
    std::uint8_t answer_without_frame() override;

    // One thread's proposal: a higher score than the best since the last hand-over of a new
    // frame replaces it; among equal scores the earliest stands.
    void propose(std::int32_t score, std::uint8_t key);
    std::uint8_t best_key() const { return best_key_; }

private:
    frame_pipeline& pipeline_;
    std::ostream& decoder_out_;
    std::int32_t best_score_ = 0;
    std::uint8_t best_key_ = 0;
};

}  // namespace quorvane
