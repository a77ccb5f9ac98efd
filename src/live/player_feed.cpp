#include "live/player_feed.hpp"

#include <algorithm>
#include <ostream>

#include "format/player_file.hpp"
#include "screen/display_list_decoder.hpp"

namespace quorvane {

namespace {

namespace format = recording_format;

// The decoder's console lines (a list without a halt) are the player's to print, not the feed's.
std::ostream& unheard() {
    static std::ostream nowhere(nullptr);
    return nowhere;
}

bool answers_a_frame(format::sent_key_kind kind) {
    return kind == format::sent_key_kind::answer || kind == format::sent_key_kind::overdue_answer;
}

}  // namespace

player_feed::player_feed(publisher publish) : publish_(std::move(publish)) {}

void player_feed::take(std::span<const std::uint8_t> record) {
    if (record.empty()) return;
    format::byte_reader in(record.subspan(1), "live feed");
    try {
        switch (record[0]) {
        case format::player_tag::frame: {
            format::frame_record frame;
            format::read_frame_body(in, frame);
            take_frame(frame);
            break;
        }
        case format::player_tag::key: {
            format::key_record key;
            format::read_key_body(in, key);
            take_key(key);
            break;
        }
        case format::player_tag::view: {
            format::believed_view view;
            if (format::read_view_body(in, view)) take_view(view);
            break;
        }
        default: break;  // lines, outbids, the start: nothing the page shows
        }
    } catch (const format::recording_error&) {
        // The rings hold only whole records this program wrote; a record that does not read
        // is left out of the feed, as a full ring's would be.
    }
}

void player_feed::take_frame(const format::frame_record& frame) {
    const std::uint8_t number = frame.datagram[frame_number_offset];
    if (had_frame_) {
        const int step = static_cast<std::uint8_t>(number - last_number_);
        // A frame from before the newest (out of order, or a duplicate) tells nothing new.
        if (step == 0 || step >= 128) return;
        missing_ += static_cast<std::uint32_t>(step - 1);
        const std::int64_t gap = frame.time - last_time_;
        const std::int64_t per_frame = gap / step;
        if (period_us_ > 0 && gap - step * period_us_ > period_us_ / 2) ++late_;
        // Late frames are left out of the period, or a stall would stretch it.
        if (period_us_ == 0) {
            period_us_ = per_frame;
        } else if (gap - step * period_us_ <= period_us_ / 2) {
            period_us_ += (per_frame - period_us_) / 8;
        }
    }
    had_frame_ = true;
    last_number_ = number;
    last_time_ = frame.time;

    const std::uint8_t echo = frame.datagram[ping_echo_offset];
    if (sent_at_[echo] != 0) {
        round_trip_us_ = static_cast<std::int32_t>(std::min<std::int64_t>(frame.time - sent_at_[echo], INT32_MAX));
        sent_at_[echo] = 0;
    }

    display_list_decoder(std::span(frame.datagram).first<vector_ram_size>(), decoded_, unheard());
    reckoning_.see_frame(decoded_);

    newest_ = frame.arrival;
    held_frame& held = frames_[frame.arrival % frames_.size()];
    held.held = true;
    live_feed::frame_message& message = held.message;
    message.frame = frame.arrival;
    message.keys = keys_;
    message.score = reckoning_.score();
    message.ships_left = reckoning_.ships_left();
    message.late = late_;
    message.missing = missing_;
    message.round_trip_us = round_trip_us_;
    message.datagram = frame.datagram;
    message.has_view = false;
}

void player_feed::take_key(const format::key_record& key) {
    if (!answers_a_frame(key.kind)) return;
    keys_ = key.command;
    sent_at_[key.ping] = key.time != 0 ? key.time : 1;
    // The answer to the newest frame goes with it on the page.
    held_frame& held = frames_[newest_ % frames_.size()];
    if (held.held && held.message.frame == newest_) held.message.keys = key.command;
}

void player_feed::take_view(const format::believed_view& view) {
    reckoning_.see_view(view);
    view_ = view;
    has_view_ = true;
}

void player_feed::pass_done() {
    if (newest_ == 0) return;
    // The frame the newest view was taken on, while the views keep up with the frames: the
    // page draws the view over the frame it was made of. Without views (a first thread that
    // fell behind), the newest frame, bare.
    held_frame* chosen = &frames_[newest_ % frames_.size()];
    const bool views_keep_up = has_view_ && view_.frame + static_cast<std::int64_t>(frames_.size() / 2) > newest_;
    if (views_keep_up) {
        held_frame& viewed = frames_[static_cast<std::uint32_t>(view_.frame) % frames_.size()];
        if (!viewed.held || viewed.message.frame != view_.frame) return;
        chosen = &viewed;
        chosen->message.view = view_;
        chosen->message.has_view = true;
    }
    if (!chosen->held || chosen->message.frame <= published_) return;
    published_ = chosen->message.frame;
    publish_(live_feed::write_frame(room_, chosen->message));
}

}  // namespace quorvane
