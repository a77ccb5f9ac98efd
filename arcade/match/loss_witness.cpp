/*
 * Keeps a record for each frame of when its input was taken and which answer it ran, and turns the
 * records before a lost ship into one line of text. `taken` and `latched` each fill their own part
 * of the entry that `at` gives for a frame, and keep the other's part when the entry already holds
 * that frame; `describe` reads the `frames_before` frames up to the loss.
 */
#include "arcade/match/loss_witness.hpp"

#include <sstream>

namespace arcade {

void loss_witness::taken(std::int64_t frame, std::int64_t late_us, std::uint8_t lag, std::uint8_t least_lag,
                         std::uint8_t most_lag) {
    entry& e = at(frame);
    // A second take of the same frame is ignored, so the first lateness and lag stand.
    if (e.frame == frame && e.taken) return;
    const std::int64_t ran = e.frame == frame ? e.ran_answer : -1;
    e = {frame, true, late_us, lag, ran, least_lag, most_lag};
}

void loss_witness::latched(std::int64_t tick, std::uint8_t ping) {
    // The answer latched at `tick` runs in the next frame; a slot still holding an older frame is
    // reset first, so it stays untaken until that frame is taken.
    entry& e = at(tick + 1);
    if (e.frame != tick + 1) e = {tick + 1, false, 0, 0, -1};
    e.ran_answer = answered_[ping];
}

std::string loss_witness::describe(std::int64_t lost, loss_cause cause, std::int64_t since_hyperspace) const {
    std::ostringstream out;
    out << "frame " << lost << " (" << loss_cause_name(cause);
    if (since_hyperspace >= 0 && since_hyperspace <= recent_return_frames) {
        out << ", " << since_hyperspace << (since_hyperspace == 1 ? " frame" : " frames")
            << " after the ship came back from hyperspace";
    }
    out << "); frames " << lost - frames_before << "-" << lost - 1 << ":";
    const std::size_t plain = out.str().size();
    std::string lacked;
    std::string late;
    for (std::int64_t frame = lost - frames_before; frame < lost; ++frame) {
        // A frame the path could not have brought before the loss is not lacked.
        if ((lost - frame) * 1'000'000 / 60 <= latency_us_ + late_us) continue;
        const entry& e = at(frame);
        if (e.frame != frame || !e.taken) {
            lacked += " " + std::to_string(frame);
        } else if (e.late_us > late_us) {
            late += " " + std::to_string(frame) + " (+" + std::to_string(e.late_us / 1000) + " ms)";
        }
    }
    if (!lacked.empty()) out << " lacked" << lacked << ";";
    if (!late.empty()) out << " took late" << late << ";";
    std::uint8_t lag = 0;
    std::uint8_t least_lag = 0;
    std::uint8_t most_lag = 0;
    for (std::int64_t frame = lost - frames_before + 1; frame <= lost; ++frame) {
        const entry& ran = at(frame);
        if (ran.frame != frame || ran.ran_answer < 0) continue;
        // The answer counted on to run here: the newest frame taken whose count puts it here.
        std::int64_t counted = -1;
        // Search back up to half the ring and stop at the first match: for frame 100, an entry at
        // 97 with lag 2 gives 97+2+1 = 100.
        for (std::int64_t b = frame - 1; b >= frame - static_cast<std::int64_t>(ring) / 2 && counted < 0; --b) {
            const entry& e = at(b);
            if (e.frame == b && e.taken && e.lag != 0 && b + e.lag + 1 == frame) {
                counted = b;
                lag = e.lag;
                least_lag = e.least_lag;
                most_lag = e.most_lag;
            }
        }
        if (counted >= 0 && counted != ran.ran_answer)
            out << " " << frame << " ran the answer to " << ran.ran_answer << ", counted on " << counted << ";";
    }
    // Every part appended ends in ';', so the pop_back below always drops a semicolon.
    if (out.str().size() == plain) out << " all taken on time, each run with the answer counted on;";
    std::string text = out.str();
    text.pop_back();
    // These lags come from the last frame in the loop that found an answer counted on.
    if (lag != 0) {
        text += " (the player counted on a lag of " + std::to_string(lag);
        if (least_lag != most_lag) {
            text += "; the frames before showed lags of " + std::to_string(least_lag) + " to " +
                    std::to_string(most_lag);
        }
        text += ")";
    }
    return text;
}

}  // namespace arcade
