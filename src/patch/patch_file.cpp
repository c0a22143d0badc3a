#include "base/alloc.h"
#include "base/console.h"
#include "base/messages.h"
#include "fs/file_io.h"
#include "patch/edit_trail.h"
#include "patch/find_word.h"
#include "patch/passes.h"
#include "patch/unified_diff.h"

#include <cstring>

SourceText::~SourceText() {
    mem_free(text);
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

// 1-based line and byte column of an offset, moving through one text. Most
// offsets come in order; one a few bytes back is found by stepping back.
class Placer {
  public:
    explicit Placer(const char* text) : text_(text) {}
    void place(std::size_t offset, long long* line, long long* column) {
        if (offset < at_) {
            for (std::size_t p = offset; p < at_; ++p)
                line_ -= text_[p] == '\n';
            at_ = offset;
            line_start_ = at_;
            while (line_start_ > 0 && text_[line_start_ - 1] != '\n')
                --line_start_;
        }
        for (; at_ < offset; ++at_) {
            if (text_[at_] == '\n') {
                ++line_;
                line_start_ = at_ + 1;
            }
        }
        *line = line_;
        *column = static_cast<long long>(offset - line_start_) + 1;
    }

  private:
    const char* text_;
    std::size_t at_ = 0;
    std::size_t line_start_ = 0;
    long long line_ = 1;
};

// Remembers where a repair refused the text, for a console run that goes on.
class FailureSpot : public RepairLog {
  public:
    void found(Finding finding, std::size_t at) override {
        if (finding == Finding::complicated_template || finding == Finding::sick_template) {
            failure = finding;
            offset = at;
        }
    }
    void edited(std::size_t, std::size_t, std::size_t) override {}

    Finding failure = Finding::no_memory;
    std::size_t offset = 0;
};

// Tells nothing and prints nothing: the repairs a run made earlier, run
// again to find the text it left.
class Silent : public RepairLog {
  public:
    Silent() {
        print_notices = false;
        print_diagnostics = false;
    }
    void found(Finding, std::size_t) override {}
    void edited(std::size_t, std::size_t, std::size_t) override {}
};

// The rules of kCheckRules: one per finding, numbered as Finding (whose last
// is no_memory), then one per failure that no repair finds.
constexpr std::size_t rule_of(Finding finding) {
    return static_cast<std::size_t>(finding);
}
enum Rule : std::size_t {
    kRuleTemplateFix = rule_of(Finding::template_fix),
    kRuleRelOpsFix = rule_of(Finding::rel_ops_fix),
    kRuleForEachFix = rule_of(Finding::for_each_fix),
    kRuleTemplateWarning = rule_of(Finding::template_warning),
    kRuleForEachWarning = rule_of(Finding::for_each_warning),
    kRuleComplicated = rule_of(Finding::complicated_template),
    kRuleSick = rule_of(Finding::sick_template),
    kRuleMemory = rule_of(Finding::no_memory),
    kRuleReading,
    kRuleOpening,
    kRuleWriting,
    kRuleCount
};

// The combined edit that holds `offset` of the original text, or null.
const Edit* edit_at(const MemArray<Edit>& edits, std::size_t offset) {
    std::size_t low = 0, high = edits.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (edits[middle].in <= offset)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0)
        return nullptr;
    const Edit& edit = edits[low - 1];
    const bool inside = offset < edit.in + edit.in_length || offset == edit.in;
    return inside ? &edit : nullptr;
}

FileFailure failure_of(Finding finding) {
    return finding == Finding::complicated_template ? FileFailure::complicated_template
           : finding == Finding::sick_template      ? FileFailure::sick_template
                                                    : FileFailure::no_memory;
}

// Each kind of file failure, in the order of FileFailure: the text of the
// console's error line, printed after the repairs' own errors, and the rule
// whose text the check and the list of failed files give.
constexpr FailureTexts kFailureTexts[] = {
    {FileFailure::none, nullptr, kRuleMemory},
    {FileFailure::reading, msg::kErrorReading, kRuleReading},
    {FileFailure::complicated_template, msg::kErrorPatching, kRuleComplicated},
    {FileFailure::sick_template, msg::kErrorPatching, kRuleSick},
    {FileFailure::no_memory, msg::kErrorPatching, kRuleMemory},
    {FileFailure::opening, msg::kErrorOpening, kRuleOpening},
    {FileFailure::writing, msg::kErrorWriting, kRuleWriting},
};

constexpr bool in_failure_order() {
    std::size_t i = 0;
    for (const FailureTexts& texts : kFailureTexts) {
        if (static_cast<std::size_t>(texts.failure) != i++)
            return false;
    }
    return i == static_cast<std::size_t>(FileFailure::writing) + 1;
}
static_assert(in_failure_order(), "a row per kind of failure, in order");

} // namespace

const CheckRule kCheckRules[] = {
    {msg::kCodeTemplateFix, msg::kCheckTemplateFix, "note"},
    {msg::kCodeRelOpsFix, msg::kCheckRelOpsFix, "note"},
    {msg::kCodeForEachFix, msg::kCheckForEachFix, "note"},
    {msg::kCodeTemplateWarning, msg::kCheckTemplateWarning, "warning"},
    {msg::kCodeForEachWarning, msg::kCheckForEachWarning, "warning"},
    {msg::kCodeComplicated, msg::kComplicatedSyntax, "error"},
    {msg::kCodeSick, msg::kSickSyntax, "error"},
    {msg::kCodeMemory, msg::kNotEnoughMemory, "error"},
    {msg::kCodeReading, msg::kErrorReading, "error"},
    {msg::kCodeOpening, msg::kErrorOpening, "error"},
    {msg::kCodeWriting, msg::kErrorWriting, "error"},
};
const std::size_t kCheckRuleCount = sizeof(kCheckRules) / sizeof(kCheckRules[0]);
static_assert(sizeof(kCheckRules) / sizeof(kCheckRules[0]) == kRuleCount, "a rule per kind");

const FailureTexts& failure_texts(FileFailure failure) {
    return kFailureTexts[static_cast<std::size_t>(failure)];
}

void warn_console_failure(FileFailure failure) {
    if (failure != FileFailure::none)
        warn(msg::kErrorLine, failure_texts(failure).console);
}

void warn_error_finding(const CheckFinding& finding) {
    const CheckRule& rule = kCheckRules[finding.rule];
    if (finding.line > 0)
        warn(msg::kCheckLine, finding.path, finding.line, finding.column, rule.severity, rule.text);
    else
        warn(msg::kCheckFileError, finding.path, rule.text);
}

bool patch_file(const char* path) {
    return patch_file(path, PatchSettings()).failure == FileFailure::none;
}

namespace {

PatchOutcome failed(PatchOutcome& outcome, FileFailure failure, const char* path,
                    const PatchSettings& settings) {
    outcome.failure = failure;
    outcome.changed = false;
    const bool placed =
        failure == FileFailure::complicated_template || failure == FileFailure::sick_template;
    const CheckFinding finding{path, failure_texts(failure).rule, 0, 0, false, 0, 0, nullptr, 0};
    if (settings.showing != Showing::check)
        warn_console_failure(failure);
    else if (!placed && settings.findings)
        settings.findings->finding(finding);
    else if (!placed)
        warn_error_finding(finding);
    return outcome;
}

} // namespace

PatchOutcome patch_file(const char* path, const PatchSettings& settings) {
    PreparedFile prepared;
    prepare_file(path, settings, prepared);
    return finish_file(path, settings, prepared);
}

PatchOutcome finish_file(const char* path, const PatchSettings& settings, PreparedFile& prepared,
                         const WriteBackAid& aid) {
    PatchOutcome& outcome = prepared.outcome;
    if (!prepared.write_back || prepared.staged.commit(aid.closer))
        return outcome;
    switch (replace_file(path, prepared.source.text, std::strlen(prepared.source.text),
                         prepared.tail, prepared.tail_size, aid)) {
    case ReplaceResult::ok:
        return outcome;
    case ReplaceResult::open_failed:
        return failed(outcome, FileFailure::opening, path, settings);
    case ReplaceResult::write_failed:
        return failed(outcome, FileFailure::writing, path, settings);
    }
    return outcome;
}

bool stage_file(const char* path, const PreparedFile& prepared, StagedReplacement& staged) {
    return prepared.write_back &&
           staged.stage(path, prepared.source.text, std::strlen(prepared.source.text),
                        prepared.tail, prepared.tail_size);
}

void prepare_file(const char* path, const PatchSettings& settings, PreparedFile& prepared) {
    PatchOutcome& outcome = prepared.outcome;
    const bool check = settings.showing == Showing::check;
    const bool console = settings.showing == Showing::console;
    auto fail = [&](FileFailure failure) { failed(outcome, failure, path, settings); };

    std::uint64_t size = 0;
    SourceText& source = prepared.source;
    // Nothing is printed before the file is read: a read that lacked room
    // can be tried again once there is more.
    auto more_room = [&] {
        return settings.make_room && settings.make_room(settings.room_context);
    };
    do
        source.text =
            read_file_bytes(path, &size, &prepared.identity, &prepared.links, &prepared.read);
    while (!source.text && prepared.read.lacked_room && more_room());
    if (!source.text)
        return fail(FileFailure::reading);
    prepared.identified = true;
    // The repairs see the text up to the first zero byte; whatever follows it
    // is kept as it is when the file is written back. A repair may replace
    // the text's buffer, so the two parts need buffers of their own: the
    // smaller one is copied, and a file that is mostly zero bytes is not held
    // twice.
    std::size_t length = std::strlen(source.text);
    const std::size_t tail_size = static_cast<std::size_t>(size) - length;
    SourceText& kept = prepared.kept;
    const char* tail = nullptr;
    if (tail_size > 0) {
        const std::size_t copied = tail_size <= length ? tail_size : length + 1;
        char* copy = static_cast<char*>(mem_alloc(copied));
        if (!copy && more_room())
            copy = static_cast<char*>(mem_alloc(copied));
        if (!copy) {
            prepared.read.lacked_room = true;
            return fail(FileFailure::reading);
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
    if (settings.earlier) {
        const long times = settings.earlier->rewrites(path, prepared.identity, prepared.links);
        prepared.earlier = times;
        // The text the run would find: the repairs that changed it before,
        // made again; the bytes after a zero byte stay as every write left them.
        for (long i = 0; i < times; ++i) {
            Silent silent;
            bool modified = false;
            for (const Pass& pass : kPasses) {
                if (!pass.run(source, modified, &silent, settings.defaults))
                    return fail(FileFailure::no_memory); // they went through before
            }
        }
        length = std::strlen(source.text);
        size = length + tail_size;
    }

    if (console && settings.progress) {
        ShownSize shown = shown_size(length);
        say(msg::kProgress, path, shown.value, shown.unit);
    }

    bool modified = false;
    // Most files hold none of the words the repairs look for: one scan for
    // all three words spares them a scan per repair.
    if (!mentions_any_word(source.text, source.text + length))
        return;

    if (console) {
        FailureSpot spot;
        for (const Pass& pass : kPasses) {
            if (!pass.run(source, modified, &spot, settings.defaults)) {
                // Only the first repair refuses text, and it keeps every line
                // where it was: the place is the same in the file on disk.
                if (spot.failure != Finding::no_memory)
                    Placer(source.text).place(spot.offset, &outcome.line, &outcome.column);
                return fail(failure_of(spot.failure));
            }
        }
    } else {
        // Checks and diffs tell the file as it is on disk: keep it.
        SourceText original(static_cast<char*>(mem_alloc(check ? length + 1 : size + 1)));
        if (!original.text)
            return fail(FileFailure::no_memory);
        std::memcpy(original.text, source.text, length + 1);
        if (!check && tail_size)
            std::memcpy(original.text + length, tail, tail_size);

        EditTrail trail;
        trail.print_notices = false;
        trail.print_diagnostics = !check;
        bool failed = false;
        for (const Pass& pass : kPasses) {
            trail.begin_pass();
            if (!pass.run(source, modified, &trail, settings.defaults)) {
                failed = true;
                break;
            }
        }
        MemArray<Edit> edits;
        FindingSink* const sink = check ? settings.findings : nullptr;
        const bool traced = trail.finish((check && !sink) || failed ? nullptr : &edits);
        if (check && traced) {
            Placer placer(original.text);
            for (const Found& item : trail.findings()) {
                if (item.finding == Finding::no_memory)
                    continue;
                const CheckRule& rule = kCheckRules[rule_of(item.finding)];
                long long line = 0, column = 0;
                placer.place(item.offset, &line, &column);
                const bool refused = item.finding == Finding::complicated_template ||
                                     item.finding == Finding::sick_template;
                if (refused) {
                    outcome.line = line;
                    outcome.column = column;
                }
                if (sink) {
                    CheckFinding told{
                        path, rule_of(item.finding), line, column, false, 0, 0, nullptr, 0};
                    told.line_text = original.text + item.offset - (column - 1);
                    const Edit* edit = failed || refused ? nullptr : edit_at(edits, item.offset);
                    if (edit && rule.severity[0] == 'n') {
                        told.has_edit = true;
                        told.start = edit->in;
                        told.end = edit->in + edit->in_length;
                        told.replacement = source.text + edit->out;
                        told.replacement_length = edit->out_length;
                    }
                    sink->finding(told);
                } else if (refused) {
                    warn_error_finding(CheckFinding{path, rule_of(item.finding), line, column,
                                                    false, 0, 0, nullptr, 0});
                } else {
                    say(msg::kCheckLine, path, line, column, rule.severity, rule.text);
                }
            }
        }
        if (failed) {
            const Found* last =
                trail.findings().empty() ? nullptr : &trail.findings()[trail.findings().size() - 1];
            // The place of a refusal in the file on disk, for the list of
            // failed files, whatever the form.
            if (last && traced &&
                (last->finding == Finding::complicated_template ||
                 last->finding == Finding::sick_template))
                Placer(original.text).place(last->offset, &outcome.line, &outcome.column);
            return fail(last ? failure_of(last->finding) : FileFailure::no_memory);
        }
        if (!traced)
            return fail(FileFailure::no_memory);
        if (modified && settings.showing == Showing::diff && !settings.diff_name) {
            // The run would write a file outside the tree, which a diff
            // applied inside it cannot reach; or one the diff cannot name,
            // which a tool applying it would not find.
            if (settings.inexact_name)
                warn(msg::kDiffNameNotExact, path);
            else
                warn(msg::kDiffLeftOut, path);
        } else if (modified && settings.showing == Showing::diff) {
            const std::size_t head = std::strlen(source.text);
            SourceText after(static_cast<char*>(mem_alloc(head + tail_size + 1)));
            if (!after.text)
                return fail(FileFailure::no_memory);
            std::memcpy(after.text, source.text, head);
            if (tail_size)
                std::memcpy(after.text + head, tail, tail_size);
            if (!write_unified_diff(settings.diff_name, Bytes{original.text, size},
                                    Bytes{after.text, head + tail_size}, edits))
                return fail(FileFailure::no_memory);
        }
    }
    if (!modified)
        return;
    outcome.changed = true;

    if (console)
        say(msg::kEndOfNotices);
    if (!settings.write)
        return;
    prepared.write_back = true;
    prepared.tail = tail;
    prepared.tail_size = tail_size;
}
