/*
 * Keeps a game that never changes: the seed is ignored, three ships stay, each frame only counts
 * itself, and the drawn list halts at once.
 */
#include "arcade/game.hpp"

#include <algorithm>

namespace arcade {

game::game(std::uint32_t) : ships_left_(3) {}

void game::run_frame(std::uint8_t) { ++statistics_.frames; }

void game::draw(std::span<std::uint8_t, vector_ram_size> vector_ram) const {
    std::fill(vector_ram.begin(), vector_ram.end(), std::uint8_t{0});
    // With words stored low byte first, bytes 0 and 1 make word 0 read 0xB000.
    vector_ram[1] = 0xB0;  // halt
}

bool game::over() const { return ships_left_ == 0; }
std::int32_t game::ships_left() const { return ships_left_; }
const game_statistics& game::statistics() const { return statistics_; }
const world& game::state() const { return world_; }
world& game::mutable_state() { return world_; }

}  // namespace arcade
