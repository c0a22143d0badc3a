// Lines and columns of positions met in increasing order, without counting
// from the start of the text for each one. A line is 1 plus the line feeds
// before the position; a column is 1 plus the width of its line up to and
// including the byte there (so the first byte of a line is column 2), where
// a tab widens the line to the next multiple of 4. A position on a line end
// ('\n' or '\r') is reported on the last byte before the run of line ends it
// is in (on the first byte of the text when the run starts there). The
// reference model of the repairs (tests/reference/) counts the same numbers
// from the start of the text for each position (line_of, column_of there),
// and the differential tests hold the two to each other.
#pragma once

#include <cstddef>

class PositionTracker {
  public:
    // Moves over the bytes [from, to), which follow those already passed in
    // the text the positions refer to.
    void pass(const char* from, const char* to);
    // Steps back over the last `count` bytes passed; none of them may be a
    // line end or a tab.
    void unpass_plain(long long count) { width_ -= count; }

    // Line and column of the position just after the bytes passed, where the
    // byte `next` sits.
    long long line() const { return line_; }
    long long column(char next) const {
        if (next == '\n' || next == '\r')
            return width_ > 0 ? width_ + 1 : break_column_;
        return (next == '\t' ? width_ + 4 - width_ % 4 : width_ + 1) + 1;
    }

  private:
    long long line_ = 1;
    long long width_ = 0; // of the bytes passed since the last line end
    // The column of a line end whose line holds nothing before it: that of
    // the last character before the run of line ends it belongs to, or of the
    // first byte of the text when the run starts there.
    long long break_column_ = 2;
};

// The same for a pointer moving forward through a text.
class TextPosition {
  public:
    explicit TextPosition(const char* begin) : at_(begin) {}
    // Moves to `pos`, at or after the current place in the same piece of text.
    void move_to(const char* pos) {
        tracker_.pass(at_, pos);
        at_ = pos;
    }
    // Goes on in another piece of text at `from`: the text the positions refer
    // to continues there after the bytes passed so far.
    void jump(const char* from) { at_ = from; }
    long long line() const { return tracker_.line(); }
    long long column() const { return tracker_.column(*at_); }

  private:
    const char* at_;
    PositionTracker tracker_;
};
