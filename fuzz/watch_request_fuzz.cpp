// A request to the live page's address as its server takes it in: any bytes, in pieces as a
// socket may deliver them. The first input byte says where the pieces end (every (b % 64) + 1
// bytes); the rest is the request. The intake must judge it the same in pieces as whole, never
// read beyond its room, and keep its first verdict.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.hpp"
#include "watch/request_intake.hpp"

using quorvane::fuzzing::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = (data[0] % 64) + 1;
    const std::span<const char> request(reinterpret_cast<const char*>(data + 1), size - 1);

    const live_feed::request_verdict whole = live_feed::judge_request(request);
    live_feed::request_intake intake;
    live_feed::request_verdict in_pieces = live_feed::request_verdict::incomplete;
    for (std::size_t at = 0; at < request.size(); at += piece) {
        const live_feed::request_verdict now = intake.take(request.subspan(at, std::min(piece, request.size() - at)));
        if (in_pieces != live_feed::request_verdict::incomplete) require(now == in_pieces, "a verdict changed");
        in_pieces = now;
    }
    require(in_pieces == whole, "the verdict in pieces differs from the verdict whole");
    if (whole == live_feed::request_verdict::feed) require(intake.request().target().starts_with("/feed"), "the feed's path");
    return 0;
}
