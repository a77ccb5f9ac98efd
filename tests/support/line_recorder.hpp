#pragma once

#include <streambuf>
#include <string>

namespace quorvane::testing {

// An output stream's buffer that keeps what is written and notes, at every flush, whether
// the text so far ended with a complete line, and at every write, whether it was whole lines
// (a line written in pieces may be split by another thread's line on a shared console). It
// keeps no buffer of its own, so each write the stream makes reaches it as made. Read it once
// the writer has finished.
class line_recorder : public std::streambuf {
public:
    const std::string& text() const { return text_; }
    int flushes() const { return flushes_; }
    bool every_flush_at_line_end() const { return every_flush_at_line_end_; }
    bool every_line_in_one_write() const { return every_line_in_one_write_; }

    // Each line flushed at once: as many flushes as lines, each right after a newline.
    bool lines_flushed_one_by_one() const {
        long lines = 0;
        for (char c : text_) lines += c == '\n';
        return every_flush_at_line_end_ && lines == flushes_ && (text_.empty() || text_.back() == '\n');
    }

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) write(std::string(1, traits_type::to_char_type(c)));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        write(std::string(s, static_cast<std::size_t>(n)));
        return n;
    }
    int sync() override {
        ++flushes_;
        if (!at_line_start()) every_flush_at_line_end_ = false;
        return 0;
    }

private:
    bool at_line_start() const { return text_.empty() || text_.back() == '\n'; }

    void write(const std::string& piece) {
        if (piece.empty()) return;
        if (!at_line_start() || piece.back() != '\n') every_line_in_one_write_ = false;
        text_ += piece;
    }

    std::string text_;
    int flushes_ = 0;
    bool every_flush_at_line_end_ = true;
    bool every_line_in_one_write_ = true;
};

}  // namespace quorvane::testing
