#include "base/alloc.h"
#include "base/console.h"
#include "base/messages.h"
#include "patch/file_io.h"
#include "patch/find_word.h"
#include "patch/passes.h"

#include <cstring>

SourceText::~SourceText() {
    mem_free(text);
}

char* read_whole_file(const char* path, std::uint64_t* size) {
    std::uint64_t length = 0;
    char* buffer = read_file_bytes(path, &length);
    if (buffer && size)
        *size = length;
    return buffer;
}

ShownSize shown_size(std::uint64_t length) {
    static const char* const kUnits[] = {"", "k", "M"};
    double x = static_cast<double>(length);
    int i = 0;
    while (x > 1000 && i < 2) {
        x *= 0.0009765625;
        ++i;
    }
    return ShownSize{x, kUnits[i]};
}

namespace {

using Pass = bool (*)(SourceText&, bool&);
const Pass kPasses[] = {fix_template_params, remove_rel_ops, rewrite_for_each};

} // namespace

bool patch_file(const char* path) {
    std::uint64_t size = 0;
    SourceText source(read_whole_file(path, &size));
    if (!source.text) {
        warn(msg::kReadingFailed);
        return false;
    }
    // The repairs see the text up to the first zero byte; whatever follows it
    // is kept as it is when the file is written back. A repair may replace
    // the text's buffer, so the two parts need buffers of their own: the
    // smaller one is copied, and a file that is mostly zero bytes is not held
    // twice.
    const std::size_t length = std::strlen(source.text);
    const std::size_t tail_size = static_cast<std::size_t>(size) - length;
    SourceText kept;
    const char* tail = nullptr;
    if (tail_size > 0) {
        const std::size_t copied = tail_size <= length ? tail_size : length + 1;
        char* copy = static_cast<char*>(mem_alloc(copied));
        if (!copy) {
            warn(msg::kReadingFailed);
            return false;
        }
        if (tail_size <= length) {
            std::memcpy(copy, source.text + length, tail_size);
            kept.text = copy;
            tail = copy;
        } else {
            std::memcpy(copy, source.text, length + 1);
            kept.text = source.text;
            source.text = copy;
            tail = kept.text + length;
        }
    }

    ShownSize shown = shown_size(length);
    say(msg::kProgress, path, shown.value, shown.unit);

    bool modified = false;
    // Most files hold none of the words the repairs look for: one scan for
    // all three words spares them a scan per repair.
    if (mentions_any_word(source.text, source.text + length)) {
        for (Pass pass : kPasses) {
            if (!pass(source, modified)) {
                warn(msg::kPatchingFileFailed);
                return false;
            }
        }
    }
    if (!modified)
        return true;

    say(msg::kEndOfNotices);
    switch (replace_file(path, source.text, std::strlen(source.text), tail, tail_size)) {
    case ReplaceResult::ok:
        return true;
    case ReplaceResult::open_failed:
        warn(msg::kOpeningFailed);
        return false;
    case ReplaceResult::write_failed:
        warn(msg::kWritingFailed);
        return false;
    }
    return false;
}
