#include "watch/request_intake.hpp"

#include <algorithm>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

namespace live_feed {

namespace http = boost::beast::http;

request_intake::request_intake() { parser_.emplace(); }

request_verdict request_intake::take(std::span<const char> bytes) {
    if (verdict_ != request_verdict::incomplete) return verdict_;
    // What fits in the room is read; a head that ends there is judged whatever follows it.
    const std::size_t fits = std::min(bytes.size(), room_.size() - held_);
    std::copy_n(bytes.begin(), fits, room_.begin() + static_cast<std::ptrdiff_t>(held_));
    held_ += fits;
    // The parser takes a head only whole: it says "need more" until the head's last line is
    // there, and it reads all the bytes held from the first each time.
    parser_.emplace();
    parser_->header_limit(most_request_bytes);
    parser_->eager(false);
    boost::beast::error_code error;
    parser_->put(boost::asio::buffer(room_.data(), held_), error);
    if (error == http::error::need_more) {
        if (fits < bytes.size()) verdict_ = request_verdict::oversized;  // no room for the rest of the head
        return verdict_;
    }
    if (error) {
        verdict_ = error == http::error::header_limit ? request_verdict::oversized : request_verdict::malformed;
        return verdict_;
    }
    if (parser_->is_header_done()) verdict_ = judge();
    return verdict_;
}

request_verdict request_intake::judge() const {
    const auto& request = parser_->get();
    if (request.method() != http::verb::get) return request_verdict::wrong_method;
    std::string_view path(request.target().data(), request.target().size());
    path = path.substr(0, path.find('?'));
    if (path == "/") return request_verdict::page;
    if (path != "/feed") return request_verdict::not_found;
    return boost::beast::websocket::is_upgrade(request) ? request_verdict::feed : request_verdict::not_websocket;
}

request_verdict judge_request(std::span<const char> bytes) {
    request_intake intake;
    return intake.take(bytes);
}

std::string_view verdict_words(request_verdict verdict) {
    switch (verdict) {
    case request_verdict::incomplete: return "a request cut short";
    case request_verdict::page: return "the page";
    case request_verdict::feed: return "the feed";
    case request_verdict::not_found: return "a request for another path";
    case request_verdict::wrong_method: return "a request other than GET";
    case request_verdict::not_websocket: return "a request for the feed without a WebSocket";
    case request_verdict::malformed: return "a malformed request";
    case request_verdict::oversized: return "an oversized request";
    }
    return "a request";
}

}  // namespace live_feed
