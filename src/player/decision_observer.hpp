#pragma once

#include <cstdint>

#include "player/frame_pipeline.hpp"

namespace quorvane {

// What a player thread tells a watcher after each proposal, on that thread: the pipeline as
// the decision left it, the number of updates it was made after (the k-th frame datagram
// handed over is the k-th update), and the proposal. The first thread may read the world
// model and the decision context until it takes the next frame; a later thread only its
// proposal. A watcher must return at once and must not allocate.
class decision_observer {
public:
    virtual ~decision_observer() = default;
    virtual void decided(const frame_pipeline& pipeline, int thread_index, std::uint32_t updates,
                         std::int32_t score, std::uint8_t command) = 0;
};

}  // namespace quorvane
