#include "base/alloc.h"
#include "base/console.h"
#include "patch/find_word.h"
#include "patch/passes.h"
#include "patch/position_tracker.h"

#include <cstdio>
#include <cstring>

// Building a whole new text for each rewrite and searching it again from the
// start, which prints again the warnings for every unsupported use before
// the loop, costs time quadratic in the text. Here the new text is built
// once, front to back: the text before a rewrite never changes afterwards,
// so the search simply goes on after the loop's replacement, and the
// warnings a new start would repeat are kept in a list and printed again.

namespace {

// One reading of the loop shape at an occurrence of the word.
struct Shape {
    bool supported;
    const char* stop; // the byte where the shape failed, or the ')'
    const char* type;
    const char* type_end;
    const char* variable;
    const char* variable_end;
    const char* container;
    const char* container_end;
};

Shape read_shape(const char* word) {
    Shape s{};
    const char* p = skip_space(word + 8);
    s.stop = p;
    if (*p != '(')
        return s;
    p = skip_space(p + 1);
    s.type = p;
    p = skip_ident(p);
    s.type_end = s.stop = p;
    if (!is_space_byte(*p))
        return s;
    p = skip_space(p);
    s.variable = p;
    p = skip_ident(p);
    s.variable_end = s.stop = p;
    if (!is_space_byte(*p) && *p != ',')
        return s;
    p = skip_space(p);
    s.stop = p;
    if (*p != ',')
        return s;
    p = skip_space(p + 1);
    s.container = p;
    p = skip_ident(p);
    s.container_end = s.stop = p;
    if (!is_space_byte(*p) && *p != ')')
        return s;
    p = skip_space(p);
    s.stop = p;
    s.supported = *p == ')';
    return s;
}

// A mem_alloc byte buffer that only grows.
class Buffer {
  public:
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { mem_free(data_); }

    // Room for `more` bytes beyond the current size, and for `likely` bytes
    // in all if it has to grow; false when out of memory.
    bool reserve(std::size_t more, std::size_t likely) {
        if (room_ - size_ >= more)
            return true;
        std::size_t wanted = size_ + more;
        std::size_t room = likely > wanted ? likely : wanted;
        char* bigger = static_cast<char*>(mem_alloc(room));
        if (!bigger)
            return false;
        if (size_)
            std::memcpy(bigger, data_, size_);
        mem_free(data_);
        data_ = bigger;
        room_ = room;
        return true;
    }
    // Only within the room reserved.
    void append(const char* bytes, std::size_t count) {
        std::memcpy(data_ + size_, bytes, count);
        size_ += count;
    }
    void append(const char* from, const char* to) {
        append(from, static_cast<std::size_t>(to - from));
    }
    void append(const char* text) { append(text, std::strlen(text)); }

    char* data() const { return data_; }
    std::size_t size() const { return size_; }
    char* release() {
        char* data = data_;
        data_ = nullptr;
        size_ = room_ = 0;
        return data;
    }

  private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t room_ = 0;
};

struct Position {
    int line;
    int column;
};

void print_warning(const Position& at) {
    warn("\nwarning: do not understand for_each syntax (ln %d. col %d)\n", at.line, at.column);
}

// Every warning printed for the current text so far, in order.
class Warnings {
  public:
    Warnings() = default;
    Warnings(const Warnings&) = delete;
    Warnings& operator=(const Warnings&) = delete;
    ~Warnings() { mem_free(items_); }

    // Prints the warning and keeps it. A warning that cannot be kept makes
    // the next rewrite fail, since it would have to be printed again.
    void add(const Position& at) {
        print_warning(at);
        if (lost_)
            return;
        if (count_ == room_) {
            std::size_t room = room_ ? room_ * 2 : 64;
            Position* bigger = static_cast<Position*>(mem_alloc(room * sizeof(Position)));
            if (!bigger) {
                lost_ = true;
                return;
            }
            if (count_)
                std::memcpy(bigger, items_, count_ * sizeof(Position));
            mem_free(items_);
            items_ = bigger;
            room_ = room;
        }
        items_[count_++] = at;
    }
    bool lost() const { return lost_; }
    void print_again() const {
        for (std::size_t i = 0; i < count_; ++i)
            print_warning(items_[i]);
    }

  private:
    Position* items_ = nullptr;
    std::size_t count_ = 0;
    std::size_t room_ = 0;
    bool lost_ = false;
};

// Lines and columns in the current text, which is the new text built so far
// followed by the unread rest of the old one; bytes are passed in that order.
class Cursor {
  public:
    explicit Cursor(const char* from) : at_(from) {}
    // Moves to `pos`, at or after the current place in the same piece of text.
    Position move_to(const char* pos) {
        tracker_.pass(at_, pos);
        at_ = pos;
        return Position{tracker_.line(), tracker_.column(*pos)};
    }
    // Continues in another piece of text, starting at `from`.
    void jump(const char* from) { at_ = from; }

  private:
    const char* at_;
    PositionTracker tracker_;
};

} // namespace

bool rewrite_for_each(SourceText& source, bool& modified) {
    const char* const old_text = source.text;
    const char* const old_end = old_text + std::strlen(old_text);
    Buffer text;                   // the new text, once there is a rewrite
    const char* copied = old_text; // old bytes before this are in `text`
    Warnings warnings;
    Cursor cursor(old_text);
    const char* p = old_text;
    for (;;) {
        const char* const start = find_word(p, old_end, kForEachWord);
        if (!start)
            break;
        const Shape shape = read_shape(start);
        p = shape.stop;
        if (!shape.supported) {
            warnings.add(cursor.move_to(p));
            continue;
        }

        const Position at = cursor.move_to(start);
        say("\npatch: for_each fix (ln %d. col %d)", at.line, at.column);
        modified = true;
        char counter[256];
        char once[256];
        std::snprintf(counter, sizeof counter, "_patch_%d_%d_counter_", at.line, at.column);
        std::snprintf(once, sizeof once, "_patch_%d_%d_once_", at.line, at.column);
        const std::size_t counter_length = std::strlen(counter);
        const std::size_t once_length = std::strlen(once);
        const std::size_t type_length = static_cast<std::size_t>(shape.type_end - shape.type);
        const std::size_t variable_length =
            static_cast<std::size_t>(shape.variable_end - shape.variable);
        const std::size_t container_length =
            static_cast<std::size_t>(shape.container_end - shape.container);
        static const char kFixed[] = "for(unsigned int  = 0,  = 1;  < .size(); ++ ,  = 1)for(  = "
                                     "[]; ;  = 0)";
        const std::size_t header = sizeof kFixed - 1 + 4 * counter_length + 4 * once_length +
                                   type_length + variable_length + 2 * container_length;
        // Room for the whole rest of the old text too, so that finishing the
        // new text never needs memory after the last notice.
        const std::size_t more = static_cast<std::size_t>(start - copied) + header +
                                 static_cast<std::size_t>(old_end - (p + 1)) + 1;
        // Growing copies the new text and touches fresh pages: once a good
        // part of the old text is read, grow to what its rate predicts.
        const std::size_t read = static_cast<std::size_t>(p + 1 - old_text);
        const std::size_t total = static_cast<std::size_t>(old_end - old_text);
        std::size_t likely = 2 * (text.size() + more);
        if (read >= total / 16 && read > 0)
            likely = static_cast<std::size_t>(
                static_cast<double>(text.size() + more) *
                (1.125 * static_cast<double>(total) / static_cast<double>(read)));
        if (warnings.lost() || !text.reserve(more, likely)) {
            warn("error: not enough memory\n");
            return false;
        }
        text.append(copied, start);
        const std::size_t header_start = text.size();
        text.append("for(unsigned int ");
        text.append(counter, counter_length);
        text.append(" = 0, ");
        text.append(once, once_length);
        text.append(" = 1; ");
        text.append(counter, counter_length);
        text.append(" < ");
        text.append(shape.container, shape.container_end);
        text.append(".size(); ++ ");
        text.append(counter, counter_length);
        text.append(", ");
        text.append(once, once_length);
        text.append(" = 1)for(");
        text.append(shape.type, shape.type_end);
        text.append(" ");
        text.append(shape.variable, shape.variable_end);
        text.append(" = ");
        text.append(shape.container, shape.container_end);
        text.append("[");
        text.append(counter, counter_length);
        text.append("]; ");
        text.append(once, once_length);
        text.append("; ");
        text.append(once, once_length);
        text.append(" = 0)");
        copied = p + 1;

        // The search starting again from the beginning meets every
        // unsupported use before this loop once more.
        warnings.print_again();

        // The names copied into the header can hold the word; the shape then
        // fails inside the header, which ends in ')', before the old text
        // resumes (the NUL below stops a reading that would not).
        char* const header_begin = text.data() + header_start;
        char* const header_end = text.data() + text.size();
        *header_end = '\0';
        cursor.jump(header_begin);
        for (const char* q = header_begin;;) {
            const char* const inner = find_word(q, header_end, kForEachWord);
            if (!inner)
                break;
            q = read_shape(inner).stop;
            warnings.add(cursor.move_to(q));
        }
        cursor.move_to(header_end);
        cursor.jump(copied);
        p = copied;
    }
    if (!text.data())
        return true;
    text.append(copied, old_end);
    text.append("", 1);
    mem_free(source.text);
    source.text = text.release();
    return true;
}
