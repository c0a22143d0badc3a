#include "driver/run.h"

#include "base/console.h"
#include "base/messages.h"
#include "driver/cores.h"
#include "driver/interrupt.h"
#include "driver/options.h"
#include "driver/pipeline.h"
#include "driver/platform.h"
#include "driver/select.h"
#include "patch/file_io.h"
#include "walk/root_check.h"

#include <cstdio>

namespace {

constexpr int kStatusOk = 0;
constexpr int kStatusWouldChange = 1; // --check: some file needs repairs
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

struct Watched {
    InterruptWatch* watch;
    Selection* selection;
};

// The plain walk with an interrupt watched: it stops at a file's turn.
WalkVerdict select_unless_interrupted(void* context, DirEntry& entry) {
    Watched& watched = *static_cast<Watched*>(context);
    if (is_selected(entry) && watched.watch->interrupted())
        return WalkVerdict::stop;
    return select_and_patch(watched.selection, entry);
}

WalkOutcome walk(const char* root, Selection& selection, const EntryObserver* observer, long jobs) {
    // An observer acts at the moment an entry reaches the driver, which only
    // the plain walk has.
    if (observer) {
        Observed observed{observer, &selection};
        return walk_tree(root, observe_and_select, &observed);
    }
    const long threads = jobs > 0 ? jobs : usable_cores();
    // Before any thread is started. SIGPIPE, for the temporary files that a
    // threaded run writes ahead: the plain run ends by it where it comes.
    InterruptWatch watch;
    InterruptWatch* watching =
        watch.start(threads > 1 && selection.settings.write) ? &watch : nullptr;
    WalkOutcome outcome = WalkOutcome::finished;
    if (!(threads > 1 && walk_in_parallel(root, selection, threads, watching, &outcome))) {
        Watched watched{&watch, &selection};
        outcome = watching ? walk_tree(root, select_unless_interrupted, &watched)
                           : walk_tree(root, select_and_patch, &selection);
    }
    watch.finish(); // an interrupt ends the process here
    return outcome;
}

int usage_error() {
    warn(msg::kUsage);
    warn(msg::kUsageExample);
    return kStatusFailed;
}

// The banner and the question; true when the answer is yes.
bool confirmed(const char* root, const Options& options) {
    warn(msg::kBanner);
    if (options.yes)
        return true;
    say(msg::kQuestion, root);
    // A redirected stdout holds the question in its buffer; it must be seen
    // before the answer is awaited.
    std::fflush(stderr);
    std::fflush(stdout);

    int answer = std::getchar();
    if (answer >= 'A' && answer <= 'Z')
        answer += 'a' - 'A';
    if (answer == 'y')
        return true;
    say(msg::kRefusal);
    return false;
}

void list_failures(const Selection& selection) {
    for (const FailedFile* f = selection.failed; f; f = f->next) {
        if (f->line > 0)
            warn(msg::kFailedAt, f->path, f->line, f->column, failure_text(f->failure));
        else
            warn(msg::kFailedFile, f->path, failure_text(f->failure));
    }
}

// Everything but the final check of what reached standard output.
int run(int argc, char** argv, const EntryObserver* observer) {
    Options options;
    const char* offending = nullptr;
    switch (parse_options(argc, argv, kSlashQuestionIsHelp, &options, &offending)) {
    case ParseResult::ok:
        break;
    case ParseResult::unknown_option:
        warn(msg::kUnknownOption, offending);
        return usage_error();
    case ParseResult::bad_jobs:
        warn(msg::kBadJobs, offending);
        return usage_error();
    case ParseResult::wrong_count:
        return usage_error();
    }
    if (options.help) {
        say(msg::kHelp);
        return kStatusOk;
    }
    if (options.version) {
        say(msg::kVersion, SRCMEND_VERSION);
        return kStatusOk;
    }
    const char* root = options.root;
    // The bare form has always taken a missing root for an empty tree;
    // scripts may rely on that, so only the new forms refuse it.
    if (options.any_option) {
        switch (root_kind(root)) {
        case RootKind::directory:
            break;
        case RootKind::missing:
            warn(msg::kRootMissing, root);
            return kStatusFailed;
        case RootKind::not_directory:
            warn(msg::kRootNotDirectory, root);
            return kStatusFailed;
        }
    }
    // Only a run that writes puts anything at risk.
    if (options.writes() && !confirmed(root, options))
        return kStatusOk;

    Selection selection;
    selection.root = root;
    selection.keep_going = options.keep_going;
    selection.settings.write = options.writes();
    selection.settings.showing = options.diff    ? Showing::diff
                                 : options.check ? Showing::check
                                                 : Showing::console;
    // Links are named by their targets' final paths, which need the root's.
    if (selection.settings.showing == Showing::diff)
        selection.final_root = final_path(root);
    const bool closing = selection.settings.showing == Showing::console;
    switch (walk(root, selection, observer, options.jobs)) {
    case WalkOutcome::finished:
        if (closing)
            say(msg::kClosing);
        break;
    case WalkOutcome::stopped:
        // The failed file's messages are out already.
        list_failures(selection);
        return kStatusFailed;
    case WalkOutcome::failed:
        warn(msg::kTraversingFailed, root);
        list_failures(selection);
        return kStatusFailed;
    }
    // A check has printed each failure in its own form already.
    if (selection.settings.showing != Showing::check)
        list_failures(selection);
    if (selection.file_failed)
        return kStatusFailed;
    if (options.check && selection.file_changed)
        return kStatusWouldChange;
    return kStatusOk;
}

} // namespace

int run_srcmend(int argc, char** argv, const EntryObserver* observer) {
    console_init();
    const int status = run(argc, argv, observer);
    // However the run went, output that never reached its reader is lost
    // work for whoever reads it (a diff cut short), so it is a failure: told
    // once, after everything else.
    if (!console_flush()) {
        warn(msg::kOutputLost);
        return kStatusFailed;
    }
    return status;
}
