// Lines and columns of positions met in increasing order, without counting
// from the start of the text for each one. The numbers are those of line_of
// and column_of, including their rules for tabs and for positions on a line
// end, which are reported on the last character before it.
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

// The same for one contiguous text, moving a pointer forward through it.
class TextPosition {
  public:
    explicit TextPosition(const char* begin) : at_(begin) {}
    void move_to(const char* pos) {
        tracker_.pass(at_, pos);
        at_ = pos;
    }
    long long line() const { return tracker_.line(); }
    long long column() const { return tracker_.column(*at_); }

  private:
    const char* at_;
    PositionTracker tracker_;
};
