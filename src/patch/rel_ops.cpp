#include "base/console.h"
#include "base/messages.h"
#include "patch/find_word.h"
#include "patch/passes.h"
#include "patch/position_tracker.h"

#include <cstring>

namespace {

const char kQualifier[] = "rel_ops::";
constexpr std::size_t kLength = sizeof kQualifier - 1;

// Where an occurrence starts that a deletion has just joined: its start in
// the last bytes of the kept text [text, kept_end), its end in the rest
// [rest, end). Null when there is none.
char* joined_start(char* text, char* kept_end, const char* rest, const char* end) {
    // The word has no prefix that is also its suffix, so at most one start fits.
    std::size_t kept = static_cast<std::size_t>(kept_end - text);
    std::size_t most = kept < kLength - 1 ? kept : kLength - 1;
    for (std::size_t k = most; k > 0; --k) {
        const std::size_t needed = kLength - k;
        if (static_cast<std::size_t>(end - rest) >= needed &&
            std::memcmp(kept_end - k, kQualifier, k) == 0 &&
            std::memcmp(rest, kQualifier + k, needed) == 0)
            return kept_end - k;
    }
    return nullptr;
}

// One deletion at `at` in the text as it stands, `kept` bytes after its start.
void deleted(RepairLog* log, const PositionTracker& at, const char* text, const char* kept) {
    if (!log || log->print_notices)
        say(msg::kRelOpsFix, kQualifier, at.line(), at.column('r'));
    if (log) {
        const std::size_t offset = static_cast<std::size_t>(kept - text);
        log->found(Finding::rel_ops_fix, offset);
        log->edited(offset, kLength, 0);
    }
}

} // namespace

// Deleting the first occurrence and searching again from the start would
// cost a pass over the text per deletion. Instead the kept text grows at the
// front of the buffer while the rest is read once: the only occurrences a
// deletion can create start in the eight kept bytes before it, and they are
// looked for right there, so every deletion still removes the first
// occurrence of the text as it stands, and is reported where it stands.
bool remove_rel_ops(SourceText& source, bool& modified, RepairLog* log) {
    char* const text = source.text;
    char* const end = text + std::strlen(text);
    char* match = find_word(text, end, kRelOpsWord);
    if (!match)
        return true;
    modified = true;
    char* kept_end = text; // the kept text is [text, kept_end)
    char* rest = text;     // the text still to read is [rest, end)
    PositionTracker at;    // at the end of the kept text
    const char* passed = text;
    for (;;) {
        const std::size_t run = static_cast<std::size_t>(match - rest);
        if (kept_end != rest)
            std::memmove(kept_end, rest, run);
        kept_end += run;
        rest = match + kLength;
        at.pass(passed, kept_end);
        passed = kept_end;
        deleted(log, at, text, kept_end);
        while (char* joined = joined_start(text, kept_end, rest, end)) {
            // The bytes stepped back over belong to the word: no line end or tab.
            const std::size_t kept_part = static_cast<std::size_t>(kept_end - joined);
            at.unpass_plain(static_cast<long long>(kept_part));
            deleted(log, at, text, joined);
            rest += kLength - kept_part;
            kept_end = joined;
            passed = kept_end;
        }
        match = find_word(rest, end, kRelOpsWord);
        if (!match)
            break;
    }
    std::memmove(kept_end, rest, static_cast<std::size_t>(end - rest) + 1);
    return true;
}
