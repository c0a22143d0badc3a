#include "driver/run.h"

#include "base/alloc.h"
#include "base/console.h"
#include "base/messages.h"
#include "driver/cores.h"
#include "driver/file_list.h"
#include "driver/findings.h"
#include "driver/interrupt.h"
#include "driver/options.h"
#include "driver/output_file.h"
#include "driver/pipeline.h"
#include "driver/platform.h"
#include "driver/select.h"
#include "fs/file_io.h"
#include "walk/root_check.h"

#include <cstdio>
#include <cstring>
#include <new>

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

// The plain walk with an interrupt watched: it stops at a file's turn, and
// before a file is written when its messages met a closed pipe, where
// SIGPIPE would have ended it.
WalkVerdict select_unless_interrupted(void* context, DirEntry& entry) {
    Watched& watched = *static_cast<Watched*>(context);
    if (!is_selected(*watched.selection, entry))
        return WalkVerdict::go_on;
    if (watched.watch->interrupted())
        return WalkVerdict::stop;
    PreparedFile prepared;
    prepare_selected(*watched.selection, entry.path, entry.is_link, true, prepared);
    if (watched.watch->output_cut())
        return WalkVerdict::stop;
    return finish_selected(*watched.selection, entry.path, prepared);
}

WalkOutcome walk(const char* root, Selection& selection, const EntryObserver* observer, long jobs) {
    // An observer acts at the moment an entry reaches the driver, which only
    // the plain walk has.
    if (observer) {
        Observed observed{observer, &selection};
        return walk_tree(root, observe_and_select, &observed);
    }
    const long threads = jobs > 0 ? jobs : usable_cores();
    // Before any thread is started. SIGPIPE too, so that the log still in
    // the console's buffers is written out before it ends the process (and
    // the temporary files that a threaded run writes ahead are removed).
    InterruptWatch watch;
    InterruptWatch* watching = watch.start(true) ? &watch : nullptr;
    WalkOutcome outcome = WalkOutcome::finished;
    if (!(threads > 1 && walk_in_parallel(root, selection, threads, watching, &outcome))) {
        Watched watched{&watch, &selection};
        outcome = watching ? walk_tree(root, select_unless_interrupted, &watched)
                           : walk_tree(root, select_and_patch, &selection);
    }
    watch.finish(); // an interrupt ends the process here
    return outcome;
}

// A message that names a path as given: a control byte in it (the CR of a
// CRLF list cut at LF by another tool) is shown escaped, as \r, \n, \t or
// \xNN, so that the message is one line that shows what was given.
void warn_naming(const char* format, const char* path) {
    std::size_t odd = 0;
    for (const char* p = path; *p; ++p)
        odd += static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f;
    MemArray<char> shown;
    if (odd == 0 || !shown.reserve(std::strlen(path) + 3 * odd + 1)) {
        warn(format, path);
        return;
    }
    for (const char* p = path; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != 0x7f) {
            shown.append(p, 1);
            continue;
        }
        char escaped[5];
        const int length = c == '\r'   ? std::snprintf(escaped, sizeof escaped, "\\r")
                           : c == '\n' ? std::snprintf(escaped, sizeof escaped, "\\n")
                           : c == '\t' ? std::snprintf(escaped, sizeof escaped, "\\t")
                                       : std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
        shown.append(escaped, static_cast<std::size_t>(length));
    }
    const char end = '\0';
    shown.append(&end, 1);
    warn(format, shown.data());
}

int usage_error() {
    warn(msg::kUsage);
    warn(msg::kUsageExample);
    return kStatusFailed;
}

// The paths of a run, in order.
struct Paths {
    const char* const* items;
    std::size_t count;
    std::size_t size() const { return count; }
    const char* operator[](std::size_t i) const { return items[i]; }
};

// "'a', 'b', 'c'": the paths as the banner and the question name them.
bool join_paths(const Paths& paths, MemArray<char>* joined) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::size_t length = std::strlen(paths[i]);
        if (!joined->reserve_more(length + 5))
            return false;
        if (i > 0)
            joined->append(", ", 2);
        joined->append("'", 1);
        joined->append(paths[i], length);
        joined->append("'", 1);
    }
    const char end = '\0';
    joined->append(&end, 1);
    return true;
}

enum class Answer { yes, no, no_memory };

// The banner and the question.
Answer confirmed(const Paths& paths, const Options& options) {
    MemArray<char> joined;
    const bool several = paths.size() > 1;
    if (several && !join_paths(paths, &joined)) {
        warn(msg::kErrorLine, msg::kNotEnoughMemory);
        return Answer::no_memory;
    }
    warn(msg::kBanner);
    if (several)
        warn(msg::kBannerPaths, joined.data());
    if (options.yes)
        return Answer::yes;
    if (several)
        say(msg::kQuestionPaths, joined.data());
    else
        say(msg::kQuestion, paths[0]);
    // A redirected stdout holds the question in its buffer; it must be seen
    // before the answer is awaited.
    std::fflush(stderr);
    std::fflush(stdout);

    int answer = std::getchar();
    if (answer >= 'A' && answer <= 'Z')
        answer += 'a' - 'A';
    if (answer == 'y')
        return Answer::yes;
    say(msg::kRefusal);
    return Answer::no;
}

void list_failures(const Selection& selection, FindingsWriter* writer) {
    for (const FailedFile* f = selection.failed; f; f = f->next) {
        const CheckFinding finding{
            f->path, failure_texts(f->failure).rule, f->line, f->column, false, 0, 0, nullptr, 0};
        if (writer)
            writer->finding(finding);
        else
            warn_error_finding(finding);
    }
}

// Last, after a run with options that a '<' in a default argument stopped:
// the option that reads most of them, for whoever reads the text. The bare
// form prints as it always has, and findings written for machines or to a
// file keep their streams as they are.
void hint_nested_defaults(const Selection& selection, const Options& options,
                          const FindingsWriter* writer) {
    if (options.any_option && !options.nested_defaults && selection.met_complicated && !writer)
        warn(msg::kNestedDefaultsHint);
}

// Where the findings go, and the end of their document on every way out.
class Findings {
  public:
    ~Findings() {
        if (out_)
            std::fclose(out_);
    }
    // Opens -o's file; false after saying why.
    bool open(const Options& options) {
        if (options.output) {
            out_ = open_output_file(options.output);
            if (!out_) {
                warn_naming(msg::kOutputFailed, options.output);
                return false;
            }
            // Taken from the file opened, which is the one written whatever
            // names lead to it.
            has_identity_ = identity_of_stream(out_, &identity_);
        }
        if (options.output || options.format != OutputFormat::text) {
            writer_ = new (&storage_) FindingsWriter(options.format, out_, SRCMEND_VERSION);
            writer_->begin();
        }
        return true;
    }
    FindingsWriter* writer() const { return writer_; }
    // The identity of -o's file; false when there is none.
    bool identity(FileIdentity* identity) const {
        *identity = identity_;
        return has_identity_;
    }
    // The document's end; false after saying why when the file could not
    // take it.
    bool close(const Options& options) {
        if (writer_)
            writer_->end();
        writer_ = nullptr;
        if (!out_)
            return true;
        const bool written = !std::ferror(out_);
        const bool closed = std::fclose(out_) == 0;
        out_ = nullptr;
        if (written && closed)
            return true;
        warn_naming(msg::kOutputFailed, options.output);
        return false;
    }

  private:
    std::FILE* out_ = nullptr;
    bool has_identity_ = false;
    FileIdentity identity_;
    FindingsWriter* writer_ = nullptr; // trivially destroyed, in storage_
    alignas(FindingsWriter) unsigned char storage_[sizeof(FindingsWriter)];
};

// One path named on the command line or in a list: a folder is walked, a
// file is patched whatever its name.
WalkOutcome run_path(const char* path, RootKind kind, Selection& selection,
                     const EntryObserver* observer, long jobs) {
    if (kind == RootKind::directory) {
        selection.root = path;
        // Links are named by their targets' final paths, which need the root's.
        if (selection.settings.showing == Showing::diff) {
            mem_free(selection.final_root);
            selection.final_root = final_path(path);
        }
        return walk(path, selection, observer, jobs);
    }
    selection.root = "";
    PreparedFile prepared;
    prepare_selected(selection, path, false, true, prepared);
    return finish_selected(selection, path, prepared) == WalkVerdict::stop ? WalkOutcome::stopped
                                                                           : WalkOutcome::finished;
}

// The paths of a run in order: the command line's, then the list's, each
// with what it is. The bare form's one is its ROOT, which it has always
// walked without a look (a missing root is an empty tree there); it, and
// any run with one path and no list, takes no memory here.
class RunPaths {
  public:
    // False when the run ends here, with `*status`: a path that does not
    // exist (each one is named), a list that cannot be read. An empty list
    // leaves no path at all: nothing to do, never the whole tree.
    bool gather(const Options& options, int* status) {
        items_ = Paths{&options.root, 1};
        const bool single = options.more_paths.empty() && !options.files_from;
        if (options.any_option && !single && !gather_all(options, status))
            return false;
        if (!options.any_option)
            return true;
        // Every path is looked at before anything is done.
        bool missing = false;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            const RootKind kind = root_kind(items_[i]);
            if (kind == RootKind::missing) {
                warn_naming(msg::kPathMissing, items_[i]);
                missing = true;
            }
            if (single)
                single_kind_ = kind;
            else
                kinds_.append(&kind, 1);
        }
        *status = kStatusFailed;
        return !missing;
    }
    const Paths& items() const { return items_; }
    std::size_t size() const { return items_.size(); }
    const char* operator[](std::size_t i) const { return items_[i]; }
    RootKind kind(std::size_t i) const { return kinds_.empty() ? single_kind_ : kinds_[i]; }

  private:
    bool no_memory(int* status) {
        warn(msg::kErrorLine, msg::kNotEnoughMemory);
        *status = kStatusFailed;
        return false;
    }
    bool gather_all(const Options& options, int* status) {
        const std::size_t given = options.root ? 1 + options.more_paths.size() : 0;
        if (!named_.reserve(given))
            return no_memory(status);
        if (options.root)
            named_.append(&options.root, 1);
        named_.append(options.more_paths.data(), options.more_paths.size());
        if (options.files_from) {
            switch (list_.read(options.files_from, options.null_list)) {
            case PathList::Result::ok:
                break;
            case PathList::Result::no_memory:
                return no_memory(status);
            case PathList::Result::unreadable:
                warn_naming(msg::kListUnreadable, options.files_from);
                *status = kStatusFailed;
                return false;
            case PathList::Result::holds_nul:
                warn_naming(msg::kListHoldsNul, options.files_from);
                *status = kStatusFailed;
                return false;
            }
            if (!named_.reserve_more(list_.paths().size()))
                return no_memory(status);
            named_.append(list_.paths().data(), list_.paths().size());
        }
        items_ = Paths{named_.data(), named_.size()};
        return named_.empty() || kinds_.reserve(items_.size()) || no_memory(status);
    }

    PathList list_;
    MemArray<const char*> named_;
    MemArray<RootKind> kinds_;
    RootKind single_kind_ = RootKind::directory;
    Paths items_{nullptr, 0};
};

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
    case ParseResult::bad_value:
        warn(std::strncmp(offending, "--output-format", 15) == 0 ? msg::kBadFormat : msg::kBadValue,
             offending);
        return usage_error();
    case ParseResult::needs_check:
        warn(msg::kNeedsCheck, offending);
        return usage_error();
    case ParseResult::wrong_count:
        return usage_error();
    case ParseResult::no_memory:
        warn(msg::kErrorLine, msg::kNotEnoughMemory);
        return kStatusFailed;
    }
    if (options.help) {
        say(msg::kHelp);
        return kStatusOk;
    }
    if (options.version) {
        say(msg::kVersion, SRCMEND_VERSION);
        return kStatusOk;
    }

    RunPaths paths;
    int status = kStatusOk;
    if (!paths.gather(options, &status))
        return status;

    ExcludeSet excludes;
    for (const char* pattern : options.excludes) {
        if (!excludes.add(pattern, PathRules{kWindowsPaths})) {
            warn(msg::kErrorLine, msg::kNotEnoughMemory);
            return kStatusFailed;
        }
    }

    Findings findings;
    if (!findings.open(options))
        return kStatusFailed;
    // Nothing to do, yet the findings' document is whole, as for a folder
    // without sources.
    if (paths.size() == 0)
        return findings.close(options) ? kStatusOk : kStatusFailed;

    // Only a run that writes puts anything at risk.
    if (options.writes()) {
        switch (confirmed(paths.items(), options)) {
        case Answer::yes:
            break;
        case Answer::no:
            return findings.close(options) ? kStatusOk : kStatusFailed;
        case Answer::no_memory:
            return kStatusFailed;
        }
    }

    FindingsWriter* const writer = findings.writer();
    Selection selection;
    selection.keep_going = options.keep_going;
    selection.excludes = &excludes;
    selection.list = options.list;
    selection.has_output = findings.identity(&selection.output);
    selection.settings.write = options.writes();
    selection.settings.defaults =
        options.nested_defaults ? DefaultReading::nested : DefaultReading::flat;
    selection.settings.progress = !options.quiet;
    // Standard output holds nothing but the paths when those are asked for
    // (the findings for machines come with --check alone).
    selection.settings.showing = options.list    ? Showing::quiet
                                 : options.diff  ? Showing::diff
                                 : options.check ? Showing::check
                                                 : Showing::console;
    long jobs = options.jobs;
    if (writer && selection.settings.showing == Showing::check) {
        selection.settings.findings = writer;
        // The writer takes each finding as it comes: one thread.
        jobs = 1;
    }
    const bool closing = selection.settings.showing == Showing::console;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const char* path = paths[i];
        // A path named on its own is done even if a pattern matches it,
        // unless told otherwise.
        if (options.force_exclude && excludes.excludes(path, paths.kind(i) == RootKind::directory))
            continue;
        if (paths.kind(i) != RootKind::directory && is_output_file(selection, path))
            continue;
        switch (run_path(path, paths.kind(i), selection, observer, jobs)) {
        case WalkOutcome::finished:
            continue;
        case WalkOutcome::stopped:
            // The failed file's messages are out already.
            list_failures(selection, writer);
            hint_nested_defaults(selection, options, writer);
            findings.close(options);
            return kStatusFailed;
        case WalkOutcome::failed:
            warn(msg::kTraversingFailed, path);
            list_failures(selection, writer);
            hint_nested_defaults(selection, options, writer);
            findings.close(options);
            return kStatusFailed;
        }
    }
    if (closing)
        say(msg::kClosing);
    // A check has printed each failure in its own form already.
    if (selection.settings.showing != Showing::check)
        list_failures(selection, writer);
    hint_nested_defaults(selection, options, writer);
    if (!findings.close(options))
        return kStatusFailed;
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
