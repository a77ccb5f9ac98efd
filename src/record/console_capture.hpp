#pragma once

#include <array>
#include <iosfwd>
#include <streambuf>

#include "record/player_recorder.hpp"

namespace quorvane {

// While it lives, what is written to the two streams also goes, line by line, into the
// recording: each stream's buffer is replaced by one that passes every write on to the
// buffer it replaced and keeps the line being written in memory of the writing thread's own.
// Made before the threads that write start, destroyed after they end.
class console_capture {
public:
    console_capture(player_recorder& recorder, std::ostream& out, std::ostream& err);
    ~console_capture();
    console_capture(const console_capture&) = delete;
    console_capture& operator=(const console_capture&) = delete;

private:
    class tee final : public std::streambuf {
    public:
        tee(player_recorder& recorder, std::streambuf* passed_to, std::uint8_t stream)
            : recorder_(recorder), passed_to_(passed_to), stream_(stream) {}
        std::streambuf* passed_to() const { return passed_to_; }

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;
        int sync() override { return passed_to_->pubsync(); }

    private:
        void keep(const char* text, std::streamsize count);

        player_recorder& recorder_;
        std::streambuf* passed_to_;
        std::uint8_t stream_;
    };

    std::ostream& out_;
    std::ostream& err_;
    tee out_tee_;
    tee err_tee_;
};

}  // namespace quorvane
