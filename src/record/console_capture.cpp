/*
 * Copies console output into the recording line by line while still passing every write through.
 * Each stream's buffer is swapped for a tee that forwards characters to the buffer it replaced and
 * gathers them into a per-thread line, which goes to the recorder at each newline. The destructor
 * puts the replaced buffers back.
 */
#include "record/console_capture.hpp"

#include <algorithm>
#include <ostream>

namespace quorvane {

namespace {

// The line each thread is writing, by stream; a longer line is cut.
struct line_being_written {
    std::array<char, 1100> text{};
    std::size_t size = 0;
};
// thread_local, so two threads writing at once each build their own line; index 0 is stream 1,
// index 1 is stream 2.
thread_local std::array<line_being_written, 2> lines;

}  // namespace

console_capture::console_capture(player_recorder& recorder, std::ostream& out, std::ostream& err)
    : out_(out), err_(err), out_tee_(recorder, out.rdbuf(), 1), err_tee_(recorder, err.rdbuf(), 2) {
    out_.rdbuf(&out_tee_);
    err_.rdbuf(&err_tee_);
}

console_capture::~console_capture() {
    out_.rdbuf(out_tee_.passed_to());
    err_.rdbuf(err_tee_.passed_to());
}

void console_capture::tee::keep(const char* text, std::streamsize count) {
    line_being_written& line = lines[stream_ - 1u];
    for (const char* c = text; c != text + count; ++c) {
        // The newline itself is not recorded; characters beyond 1100 in one line are dropped until
        // it ends.
        if (*c == '\n') {
            recorder_.console_line(stream_, std::string_view(line.text.data(), line.size));
            line.size = 0;
        } else if (line.size < line.text.size()) {
            line.text[line.size++] = *c;
        }
    }
}

console_capture::tee::int_type console_capture::tee::overflow(int_type c) {
    // An end-of-file marker is answered as success and neither recorded nor passed on.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char letter = traits_type::to_char_type(c);
    keep(&letter, 1);
    return passed_to_->sputc(letter);
}

std::streamsize console_capture::tee::xsputn(const char* text, std::streamsize count) {
    keep(text, count);
    return passed_to_->sputn(text, count);
}

}  // namespace quorvane
