#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>

namespace live_feed {

// What a request to the live page's address asks for, once its head is read: the page, the
// feed (a WebSocket upgrade on /feed), or one of the refusals.
enum class request_verdict {
    incomplete,     // the head is not whole yet
    page,           // GET /
    feed,           // GET /feed, asking for a WebSocket
    not_found,      // any other path
    wrong_method,   // anything but GET
    not_websocket,  // GET /feed without the upgrade
    malformed,      // not HTTP/1
    oversized,      // a head longer than the intake's room
};

inline constexpr std::size_t most_request_bytes = 8192;

// Reads one request's head as its bytes come, in a fixed room: a head that does not fit is
// oversized, one that is not HTTP malformed. A body is never read (nothing the page asks for
// has one). The server's sessions and the fuzz target both read requests through here. Each
// time bytes come, a fresh parser reads all the bytes held: the verdict on the bytes so far is
// the verdict on them in one piece, however they came. (A parser that is fed piece by piece
// keeps where it last looked for the head's end, and it can look past it.)
class request_intake {
public:
    request_intake();
    request_intake(const request_intake&) = delete;
    request_intake& operator=(const request_intake&) = delete;

    // Takes the next bytes and says what the request asks for so far; once the verdict is not
    // `incomplete` it stays, and later bytes are not read.
    request_verdict take(std::span<const char> bytes);
    request_verdict verdict() const { return verdict_; }
    // The request as read, for the WebSocket's handshake; once the verdict is `feed`.
    const boost::beast::http::request<boost::beast::http::empty_body>& request() const { return parser_->get(); }

private:
    request_verdict judge() const;

    std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> parser_;
    std::array<char, most_request_bytes> room_{};
    std::size_t held_ = 0;  // bytes in room_
    request_verdict verdict_ = request_verdict::incomplete;
};

// The verdict on `bytes` taken as one request in one piece.
request_verdict judge_request(std::span<const char> bytes);

// The verdict's words in the watch's console lines ("a malformed request").
std::string_view verdict_words(request_verdict verdict);

}  // namespace live_feed
