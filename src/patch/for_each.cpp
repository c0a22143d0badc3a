#include "base/console.h"
#include "base/mem_array.h"
#include "base/messages.h"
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

struct Position {
    long long line;
    long long column;
};

void print_warning(const Position& at) {
    warn(msg::kForEachWarning, at.line, at.column);
}

// Every warning printed for the current text so far, in order. A log hears
// of each once: the repeats are the console's own.
class Warnings {
  public:
    explicit Warnings(RepairLog* log) : log_(log), print_(!log || log->print_diagnostics) {}

    // Prints the warning and keeps it. A warning that cannot be kept makes
    // the next rewrite fail, since it would have to be printed again.
    void add(const Position& at, std::size_t offset) {
        if (log_)
            log_->found(Finding::for_each_warning, offset);
        if (!print_)
            return;
        print_warning(at);
        if (!lost_ && !items_.push_back(at))
            lost_ = true;
    }
    bool lost() const { return lost_; }
    void print_again() const {
        for (const Position& at : items_)
            print_warning(at);
    }

  private:
    RepairLog* log_;
    bool print_;
    MemArray<Position> items_;
    bool lost_ = false;
};

struct Piece {
    const char* bytes;
    std::size_t size;
};

Piece piece(const char* text) {
    return Piece{text, std::strlen(text)};
}
Piece piece(const char* from, const char* to) {
    return Piece{from, static_cast<std::size_t>(to - from)};
}

// Only within the room reserved.
void append(MemArray<char>& text, const Piece& part) {
    text.append(part.bytes, part.size);
}

// The generated loop header, piece by piece: the room it needs is measured
// on the same pieces that are then written.
struct Header {
    static constexpr std::size_t kPieces = 25;
    Piece pieces[kPieces];

    std::size_t size() const {
        std::size_t total = 0;
        for (const Piece& p : pieces)
            total += p.size;
        return total;
    }
};

Header loop_header(const Shape& shape, const char* counter, const char* once) {
    const Piece c = piece(counter), o = piece(once);
    const Piece container = piece(shape.container, shape.container_end);
    return Header{{piece("for(unsigned int "),
                   c,
                   piece(" = 0, "),
                   o,
                   piece(" = 1; "),
                   c,
                   piece(" < "),
                   container,
                   piece(".size(); ++ "),
                   c,
                   piece(", "),
                   o,
                   piece(" = 1)for("),
                   piece(shape.type, shape.type_end),
                   piece(" "),
                   piece(shape.variable, shape.variable_end),
                   piece(" = "),
                   container,
                   piece("["),
                   c,
                   piece("]; "),
                   o,
                   piece("; "),
                   o,
                   piece(" = 0)")}};
}

// Moves a cursor through the current text, which is the new text built so
// far followed by the unread rest of the old one: bytes are passed in that
// order, jumping between the two.
Position moved_to(TextPosition& cursor, const char* pos) {
    cursor.move_to(pos);
    return Position{cursor.line(), cursor.column()};
}

} // namespace

bool rewrite_for_each(SourceText& source, bool& modified, RepairLog* log) {
    const char* const old_text = source.text;
    const char* const old_end = old_text + std::strlen(old_text);
    MemArray<char> text;           // the new text, once there is a rewrite
    const char* copied = old_text; // old bytes before this are in `text`
    // Where an old byte stands in the text as it is now.
    auto offset_now = [&](const char* old) {
        return text.size() + static_cast<std::size_t>(old - copied);
    };
    Warnings warnings(log);
    TextPosition cursor(old_text);
    const char* p = old_text;
    for (;;) {
        const char* const start = find_word(p, old_end, kForEachWord);
        if (!start)
            break;
        const Shape shape = read_shape(start);
        p = shape.stop;
        if (!shape.supported) {
            warnings.add(moved_to(cursor, p), offset_now(p));
            continue;
        }

        const Position at = moved_to(cursor, start);
        if (!log || log->print_notices)
            say(msg::kForEachFix, at.line, at.column);
        if (log)
            log->found(Finding::for_each_fix, offset_now(start));
        modified = true;
        char counter[256];
        char once[256];
        std::snprintf(counter, sizeof counter, "_patch_%lld_%lld_counter_", at.line, at.column);
        std::snprintf(once, sizeof once, "_patch_%lld_%lld_once_", at.line, at.column);
        const Header header = loop_header(shape, counter, once);
        // Room for the whole rest of the old text too, so that finishing the
        // new text never needs memory after the last notice.
        const std::size_t more = static_cast<std::size_t>(start - copied) + header.size() +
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
        if (warnings.lost() || !text.reserve_more(more, likely)) {
            if (!log || log->print_diagnostics)
                warn(msg::kErrorLine, msg::kNotEnoughMemory);
            if (log)
                log->found(Finding::no_memory, 0);
            return false;
        }
        if (log)
            log->edited(offset_now(start), static_cast<std::size_t>(p + 1 - start), header.size());
        append(text, piece(copied, start));
        const std::size_t header_start = text.size();
        for (const Piece& part : header.pieces)
            append(text, part);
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
            warnings.add(moved_to(cursor, q), static_cast<std::size_t>(q - text.data()));
        }
        cursor.move_to(header_end);
        cursor.jump(copied);
        p = copied;
    }
    if (!text.data())
        return true;
    append(text, piece(copied, old_end));
    text.append("", 1);
    mem_free(source.text);
    source.text = text.release();
    return true;
}
