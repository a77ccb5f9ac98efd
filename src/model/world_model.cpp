#include "model/world_model.hpp"

#include <iostream>

namespace quorvane {

void reset_model(world_model& world) { world.first_update = 1; }

void update_world_model(world_model& world, const decoded_frame& frame, std::ostream&) {
    world.frame = &frame;
}

void update_world_model(world_model& world, const decoded_frame& frame) {
    update_world_model(world, frame, std::cout);
}

}  // namespace quorvane
