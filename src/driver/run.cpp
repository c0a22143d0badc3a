#include "driver/run.h"

#include "base/console.h"
#include "base/messages.h"
#include "driver/select.h"

#include <cstdio>

namespace {

constexpr int kStatusOk = 0;
constexpr int kStatusFailed = -1;

struct Observed {
    const EntryObserver* observer;
    Selection* selection;
};

WalkVerdict observe_and_select(void* context, DirEntry& entry) {
    Observed& observed = *static_cast<Observed*>(context);
    if (observed.observer->before)
        observed.observer->before(observed.observer->context, entry);
    WalkVerdict verdict = select_and_patch(observed.selection, entry);
    if (observed.observer->after)
        observed.observer->after(observed.observer->context, entry);
    return verdict;
}

WalkOutcome walk(const char* root, Selection& selection, const EntryObserver* observer) {
    if (!observer)
        return walk_tree(root, select_and_patch, &selection);
    Observed observed{observer, &selection};
    return walk_tree(root, observe_and_select, &observed);
}

} // namespace

int run_srcmend(int argc, char** argv, const EntryObserver* observer) {
    console_init();
    if (argc != 2) {
        warn(msg::kUsage);
        warn(msg::kUsageExample);
        return kStatusFailed;
    }
    const char* root = argv[1];
    warn(msg::kBanner);
    say(msg::kQuestion, root);
    // A redirected stdout holds the question in its buffer; it must be seen
    // before the answer is awaited.
    std::fflush(stderr);
    std::fflush(stdout);

    int answer = std::getchar();
    if (answer >= 'A' && answer <= 'Z')
        answer += 'a' - 'A';
    if (answer != 'y') {
        say(msg::kRefusal);
        return kStatusOk;
    }
    Selection selection;
    switch (walk(root, selection, observer)) {
    case WalkOutcome::finished:
        say(msg::kClosing);
        return kStatusOk;
    case WalkOutcome::stopped:
        // The file's messages and its path are out already.
        return kStatusFailed;
    case WalkOutcome::failed:
        break;
    }
    warn(msg::kTraversingFailed, root);
    return kStatusFailed;
}
