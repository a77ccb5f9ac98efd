#include "decision/decide.hpp"

namespace quorvane {

void decide(decision_context&, int thread_index, std::int32_t& score, std::uint8_t& command) {
    if (thread_index != 0) return;
    score = 1;
    command = 0;
}

}  // namespace quorvane
