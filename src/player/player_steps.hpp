#pragma once

#include <cstdint>
#include <iosfwd>

#include "player/frame_pipeline.hpp"

namespace quorvane {

// The two steps the player thread runs on its pipeline each cycle. The player uses these
// as they are; a test derives from it to slow a step down or make it fail.
class player_steps {
public:
    virtual ~player_steps() = default;

    virtual void update(frame_pipeline& pipeline, std::ostream& out) { pipeline.update(out); }

    virtual void decide(frame_pipeline& pipeline, int thread_index, std::int32_t& score,
                        std::uint8_t& command) {
        pipeline.decide(thread_index, score, command);
    }
};

}  // namespace quorvane
