#include "patch/unified_diff.h"

#include "base/console.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kContext = 3;

// One stretch of whole lines that differs: [o_begin, o_end) of `before`
// became [f_begin, f_end) of `after`.
struct Span {
    std::size_t o_begin, o_end, f_begin, f_end;
};

std::size_t line_start(Bytes text, std::size_t at) {
    while (at > 0 && text.data[at - 1] != '\n')
        --at;
    return at;
}

// The end of the line that holds the byte at `at` (just past its '\n').
std::size_t line_end(Bytes text, std::size_t at) {
    if (at >= text.size)
        return text.size;
    const void* nl = std::memchr(text.data + at, '\n', text.size - at);
    return nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data) + 1 : text.size;
}

bool at_line_boundary(Bytes text, std::size_t at) {
    return at == 0 || at == text.size || text.data[at - 1] == '\n';
}

// Lines in [from, to), a last one without '\n' included.
std::size_t count_lines(Bytes text, std::size_t from, std::size_t to) {
    std::size_t lines = 0;
    for (std::size_t at = from; at < to; at = line_end(text, at))
        ++lines;
    return lines;
}

// The start of the line `lines` lines before the one starting at `at`, not
// before `floor`.
std::size_t lines_back(Bytes text, std::size_t at, std::size_t lines, std::size_t floor) {
    for (; lines > 0 && at > floor; --lines)
        at = line_start(text, at - 1);
    return at;
}

std::size_t lines_forward(Bytes text, std::size_t at, std::size_t lines, std::size_t ceiling) {
    for (; lines > 0 && at < ceiling; --lines)
        at = line_end(text, at);
    return at;
}

void emit_lines(char mark, Bytes text, std::size_t from, std::size_t to) {
    for (std::size_t at = from; at < to;) {
        const std::size_t end = line_end(text, at);
        say_bytes(&mark, 1);
        say_bytes(text.data + at, end - at);
        if (text.data[end - 1] != '\n')
            say_bytes("\n\\ No newline at end of file\n", 29);
        at = end;
    }
}

// Whether git would quote the byte: control bytes, '"', '\\' and every
// byte of a non-ASCII character (git's default, which both tools read back).
bool needs_quoting(unsigned char c) {
    return c < 0x20 || c == 0x7f || c >= 0x80 || c == '"' || c == '\\';
}

// One header line, named as git names it, so that both tools take it: a
// name that needs quoting is in C quotes after the marker, one with a space
// ends with a tab (GNU patch ends a plain name at the first white space
// otherwise). On a console that shows text, a non-ASCII character is shown
// as the other output shows it instead of as its escaped bytes.
void emit_name(const char* marker, const char* side, const char* name) {
    const bool shows_text = console_shows_text();
    bool quoted = false;
    bool space = false;
    for (const char* p = name; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        quoted = quoted || (needs_quoting(c) && !(shows_text && c >= 0x80));
        space = space || c == ' ';
    }
    say_bytes(marker, std::strlen(marker));
    if (!quoted) {
        say_bytes(side, std::strlen(side));
        say_text(name, std::strlen(name));
        say_bytes(space ? "\t\n" : "\n", space ? 2 : 1);
        return;
    }
    say_bytes("\"", 1);
    say_bytes(side, std::strlen(side));
    say_quoted_rest(name, shows_text);
}

// Numbers lines while moving forward through a text.
class LineCounter {
  public:
    explicit LineCounter(Bytes text) : text_(text) {}
    // 1-based number of the line that starts at `at`.
    std::size_t line_at(std::size_t at) {
        while (at_ < at) {
            const void* nl = std::memchr(text_.data + at_, '\n', at - at_);
            if (!nl) {
                at_ = at;
                break;
            }
            at_ = static_cast<std::size_t>(static_cast<const char*>(nl) - text_.data) + 1;
            ++line_;
        }
        return line_;
    }

  private:
    Bytes text_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
};

void emit_range(std::size_t first, std::size_t count) {
    // An empty side names the line before it.
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%zu,%zu", count ? first : first - 1, count);
    say_bytes(text, static_cast<std::size_t>(n));
}

} // namespace

void say_quoted_rest(const char* text, bool keep_non_ascii) {
    const char* plain = text; // the start of bytes not yet written
    for (const char* p = text;; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c != 0 && (!needs_quoting(c) || (keep_non_ascii && c >= 0x80)))
            continue;
        say_text(plain, static_cast<std::size_t>(p - plain));
        if (c == 0)
            break;
        static const char kLetters[] = "abtnvfr"; // \a (7) to \r (13)
        char escaped[5] = {'\\', static_cast<char>(c), 0, 0, 0};
        std::size_t n = 2;
        if (c >= 7 && c <= 13)
            escaped[1] = kLetters[c - 7];
        else if (c != '"' && c != '\\')
            n = static_cast<std::size_t>(std::snprintf(escaped, sizeof escaped, "\\%03o", c));
        say_bytes(escaped, n);
        plain = p + 1;
    }
    say_bytes("\"\n", 2);
}

bool write_unified_diff(const char* name, Bytes before, Bytes after, const MemArray<Edit>& edits) {
    // Every edit widened to the whole lines it touches; edits that share a
    // line share a span.
    MemArray<Span> spans;
    long long delta = 0; // what the edits before the next span added
    for (std::size_t i = 0; i < edits.size();) {
        const Edit& first = edits[i];
        Span s;
        s.o_begin = line_start(before, first.in);
        s.o_end = s.o_begin;
        long long span_delta = delta;
        for (bool first_edit = true;; first_edit = false) {
            // An edit belongs to the span when it starts within its lines
            // (or, at the very end of the text, right after them).
            while (i < edits.size() && (first_edit || edits[i].in < s.o_end ||
                                        (edits[i].in == s.o_end && s.o_end == before.size))) {
                first_edit = false;
                const Edit& e = edits[i];
                const std::size_t end =
                    line_end(before, e.in_length ? e.in + e.in_length - 1 : e.in);
                if (end > s.o_end)
                    s.o_end = end;
                span_delta +=
                    static_cast<long long>(e.out_length) - static_cast<long long>(e.in_length);
                ++i;
            }
            s.f_end = static_cast<std::size_t>(static_cast<long long>(s.o_end) + span_delta);
            if (s.o_end >= before.size || at_line_boundary(after, s.f_end))
                break;
            // The new bytes end inside a line: that whole line joins the span.
            s.o_end = line_end(before, s.o_end);
        }
        s.f_begin = static_cast<std::size_t>(static_cast<long long>(s.o_begin) + delta);
        delta = span_delta;
        if (!spans.push_back(s))
            return false;
    }
    if (spans.empty())
        return true;

    emit_name("--- ", "a/", name);
    emit_name("+++ ", "b/", name);
    LineCounter before_lines(before), after_lines(after);
    for (std::size_t from = 0; from < spans.size();) {
        // The spans of one hunk: those whose gaps hold at most twice the
        // context.
        std::size_t to = from + 1;
        while (to < spans.size() &&
               count_lines(before, spans[to - 1].o_end, spans[to].o_begin) <= 2 * kContext)
            ++to;
        const Span& head = spans[from];
        const Span& tail = spans[to - 1];
        const std::size_t o_begin = lines_back(before, head.o_begin, kContext, 0);
        const std::size_t f_begin = head.f_begin - (head.o_begin - o_begin);
        const std::size_t o_end = lines_forward(before, tail.o_end, kContext, before.size);
        const std::size_t f_end = tail.f_end + (o_end - tail.o_end);

        say_bytes("@@ -", 4);
        emit_range(before_lines.line_at(o_begin), count_lines(before, o_begin, o_end));
        say_bytes(" +", 2);
        emit_range(after_lines.line_at(f_begin), count_lines(after, f_begin, f_end));
        say_bytes(" @@\n", 4);

        emit_lines(' ', before, o_begin, head.o_begin);
        for (std::size_t k = from; k < to; ++k) {
            emit_lines('-', before, spans[k].o_begin, spans[k].o_end);
            emit_lines('+', after, spans[k].f_begin, spans[k].f_end);
            if (k + 1 < to)
                emit_lines(' ', before, spans[k].o_end, spans[k + 1].o_begin);
        }
        emit_lines(' ', before, tail.o_end, o_end);
        from = to;
    }
    return true;
}
