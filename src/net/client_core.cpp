#include "net/client_core.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace quorvane {

bool answers_held_asked() {
    const char* value = std::getenv("QUORVANE_HOLD_ANSWERS");
    return value == nullptr || std::string_view(value) != "0";
}

bool redundant_keys_asked() {
    const char* value = std::getenv("QUORVANE_REDUNDANT_KEYS");
    return value != nullptr && std::string_view(value) == "1";
}

client_core::client_core(client_port& port, frame_player& player, std::ostream& out, client_settings settings)
    : port_(port), player_(player), out_(out), settings_(settings) {}

void client_core::start() {
    connected_ = false;
    name_sends_left_ = 0;
    keys_.reset();
    counts_ = client_counts{};
    any_frame_ = false;
    newest_frame_ = 0;
    last_echo_ = 0;
    ping_flags_.fill(0);
    extra_.reset();
    rhythm_.reset();
    latch_.reset();
    port_.set_timer(client_timer::command_again, std::nullopt);
    port_.set_timer(client_timer::overdue, std::nullopt);
    port_.set_timer(client_timer::held_answer, std::nullopt);
    answer_held_ = false;
    port_.set_timer(client_timer::keep_alive, port_.now());
}

bool client_core::take_datagram(std::span<const std::uint8_t> datagram) {
    switch (classify_datagram(datagram.size())) {
    case datagram_kind::frame:
        take_frame(datagram.first<frame_datagram_size>());
        return false;
    case datagram_kind::text:
        print_line("Server: ", text_of(datagram), ".");
        return connected_;
    case datagram_kind::ignored: return false;
    }
    return false;
}

void client_core::take_frame(std::span<const std::uint8_t, frame_datagram_size> datagram) {
    const std::chrono::microseconds arrival = port_.now();
    if (answer_held_) send_held_answer();
    if (observer_ != nullptr) observer_->frame_arrived(datagram, arrival);
    if (!connected_) {
        print_line("Connected to server.");
        connected_ = true;
        name_sends_left_ = 2;
    }
    if (name_sends_left_ > 0) {
        print_line("Sending name.");
        port_.send(name_datagram_);
        --name_sends_left_;
    }
    const std::uint8_t frame_number = datagram[frame_number_offset];
    const std::uint8_t echo = datagram[ping_echo_offset];
    const bool steady = echo_steady(echo);
    const bool new_frame = !any_frame_ || static_cast<std::int8_t>(frame_number - newest_frame_) > 0;
    const bool next_frame = any_frame_ && static_cast<std::uint8_t>(frame_number - newest_frame_) == 1;
    rhythm_.frame_arrived(frame_number, arrival);
    extra_.frame_arrived(frame_number, steady);
    if (new_frame) newest_frame_ = frame_number;
    // The echo moved two pings on in one frame: the answer between them came too late for its
    // tick.
    const auto skipped = static_cast<std::uint8_t>(last_echo_ + 1);
    if (next_frame && static_cast<std::uint8_t>(echo - last_echo_) == 2 &&
        ping_flags_[skipped] == (ping_in_game | ping_answer)) {
        latch_.answer_skipped(sent_offset_[skipped]);
    }
    any_frame_ = true;
    last_echo_ = echo;
    if (new_frame && (ping_flags_[echo] & ping_in_game) != 0) {
        latch_.echo_seen(static_cast<std::uint8_t>(frame_number - sent_after_[echo]), sent_offset_[echo],
                         rhythm_.period(), (ping_flags_[echo] & ping_held) != 0);
    }

    const std::uint8_t ping = keys_.ping_counter();
    keys_.set_key_command(player_.hand_over(datagram, ping, keys_.sent()));
    last_answer_ = make_key_datagram(keys_.key_command(), ping);
    ++counts_.frames_answered;
    // Where answers sent at once land on either side of a tick, the answer waits for the hold
    // point, so that it lands after the later tick like every other. A path that loses frames
    // loses answers too, and a lost answer looks like one that came too late: no holding there.
    const auto hold = settings_.hold_answers && !extra_.frames_missing() ? latch_.hold_point(rhythm_.period())
                                                                         : std::nullopt;
    if (hold && rhythm_.on_time() + *hold > port_.now()) {
        answer_held_ = true;
        port_.set_timer(client_timer::held_answer, rhythm_.on_time() + *hold);
        return;
    }
    // Already past the hold point, an answer goes at once and counts as the held ones do.
    send_answer(hold.has_value(), hold ? port_.now() : arrival);
}

void client_core::send_answer(bool held, std::chrono::microseconds now) {
    send_key(sent_key_kind::answer, held);
    if (settings_.redundant_keys) {
        send_twice();
        arm_extra_keys(now);
    }
}

// From the frame before to this one the server latched one answer more: the echo moved on to
// the ping sent for the next frame. A ping of this stretch sent late explains a stretch that
// stood still or skipped: the one echoed before (whose frame came a tick late), those up to the
// echo, or the one just after it (which came too late for this tick). Pings sent before the
// game started say nothing.
bool client_core::echo_steady(std::uint8_t echo) const {
    if (!any_frame_) return true;
    const sent_keys& sent = keys_.sent();
    const std::uint8_t before = last_echo_;
    if ((ping_flags_[before] & ping_in_game) == 0 || (ping_flags_[echo] & ping_in_game) == 0) return true;
    if (static_cast<std::uint8_t>(sent.frames[echo] - sent.frames[before]) == 1) return true;
    const auto sent_after_echo = static_cast<std::uint8_t>(keys_.ping_counter() - echo - 1);
    const auto stretch = static_cast<std::uint8_t>(echo - before);
    if (stretch > 128) return false;  // the echo went back: an old answer latched after a newer one
    const std::uint8_t last = stretch + (sent_after_echo > 0 && sent_after_echo < 128 ? 1 : 0);
    for (std::uint8_t k = 0; k <= last; ++k) {
        if ((ping_flags_[static_cast<std::uint8_t>(before + k)] & ping_late) != 0) return true;
    }
    return false;
}

void client_core::send_held_answer() {
    answer_held_ = false;
    port_.set_timer(client_timer::held_answer, std::nullopt);
    send_answer(true, port_.now());
}

void client_core::timer_expired(client_timer timer) {
    // A held answer goes before anything sent after it.
    if (answer_held_) send_held_answer();
    switch (timer) {
    case client_timer::held_answer: break;
    case client_timer::keep_alive: send_key(sent_key_kind::keep_alive); break;
    case client_timer::command_again:
        // The last answer's command once more, under a ping of its own, so that its echo shows
        // whether it still counted for the frame it answered.
        send_key(sent_key_kind::command_again);
        break;
    case client_timer::overdue:
        // The answer the overdue frame would have had: the next ping, the newest command
        // decided, for the frame that did not come.
        keys_.set_key_command(player_.answer_without_frame());
        last_answer_ = make_key_datagram(keys_.key_command(), keys_.ping_counter());
        extra_.overdue_answered();
        send_key(sent_key_kind::overdue_answer);
        send_twice();
        arm_extra_keys(port_.now());
        break;
    }
}

void client_core::send_key(sent_key_kind kind, bool held) {
    const std::uint8_t ping = keys_.ping_counter();
    const std::chrono::microseconds now = port_.now();
    port_.send(keys_.datagram());
    if (observer_ != nullptr) observer_->key_sent(keys_.key_command(), ping, kind, now);
    const std::chrono::microseconds offset = now - rhythm_.on_time();
    // A held answer counts for the frame it answered: the echoes of held answers show the lag one
    // more, all alike. (It leaves before a newer frame is taken in.)
    const std::uint8_t frame = !connected_ ? std::uint8_t{0}
                               : held      ? newest_frame_
                                           : latch_.frame_for(offset, newest_frame_, rhythm_.period());
    keys_.record_sent(frame);
    sent_after_[ping] = newest_frame_;
    sent_offset_[ping] = offset;
    // Late: an answer or keep-alive that missed the deadline of the newest frame, so that the
    // tick which latches that frame's answers does not see it. The extra key datagrams are
    // meant for whichever frame they count for.
    const bool late = frame != newest_frame_ && (kind == sent_key_kind::answer || kind == sent_key_kind::keep_alive);
    ping_flags_[ping] = static_cast<std::uint8_t>((connected_ ? ping_in_game : 0) | (late ? ping_late : 0) |
                                                  (kind == sent_key_kind::answer ? ping_answer : 0) |
                                                  (held ? ping_held : 0));
    ++counts_.keys_sent;
    if (kind == sent_key_kind::keep_alive) ++counts_.keep_alives;
    if (kind == sent_key_kind::command_again) ++counts_.commands_again;
    if (kind == sent_key_kind::overdue_answer) ++counts_.overdue_answers;
    if (!connected_) port_.set_timer(client_timer::keep_alive, now + settings_.keep_alive);
}

void client_core::send_twice() {
    if (!extra_.faulty()) return;
    port_.send(last_answer_);
    if (observer_ != nullptr) {
        observer_->key_sent(last_answer_[key_command_offset], last_answer_[ping_number_offset],
                            sent_key_kind::answer_again, port_.now());
    }
    ++counts_.keys_sent;
    ++counts_.answers_again;
}

void client_core::arm_extra_keys(std::chrono::microseconds now) {
    const auto again_at = extra_.command_again_time(rhythm_);
    port_.set_timer(client_timer::command_again, again_at && *again_at > now ? again_at : std::nullopt);
    port_.set_timer(client_timer::overdue, extra_.overdue_time(rhythm_, latch_.slack(rhythm_.period())));
}

void client_core::print_line(std::string_view first, std::string_view second, std::string_view third) {
    auto end = std::copy(first.begin(), first.end(), line_.begin());
    end = std::copy(second.begin(), second.end(), end);
    end = std::copy(third.begin(), third.end(), end);
    *end++ = '\n';
    out_.write(line_.data(), end - line_.begin());
    out_.flush();
}

std::optional<timer_schedule::expiry> timer_schedule::next() const {
    std::optional<expiry> first;
    for (std::size_t t = 0; t < due_.size(); ++t) {
        if (due_[t] && (!first || *due_[t] < first->at)) first = expiry{static_cast<client_timer>(t), *due_[t]};
    }
    return first;
}

std::optional<timer_schedule::expiry> timer_schedule::take_due(std::chrono::microseconds limit, bool inclusive) {
    const std::optional<expiry> first = next();
    if (!first || first->at > limit || (!inclusive && first->at == limit)) return std::nullopt;
    due_[static_cast<std::size_t>(first->timer)].reset();
    return first;
}

}  // namespace quorvane
