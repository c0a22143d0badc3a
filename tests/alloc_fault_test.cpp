// Every allocation of a whole run made to fail in turn, on a small tree that
// reaches every allocation site: the walk (iterators, patterns, listings,
// paths, the growing iterator stack), reading, the zero-byte tail, the loop
// rewrite's buffers and the replacement of a file.
//
// The steps: the fixture tree; a reference run with nothing failing, whose
// trace says which allocations belong to which file; the site of every
// allocation of a file; the tree expected after a failure; the loop that
// fails allocation N alone, and N with all after it, for every N.
#include "driver/select.h"
#include "support/run_check.h"
#include "support/scratch.h"
#include "support/tree_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The order of a run's allocations, as far as this test relies on it.
//
// Everything outside a file's turn (between the callback's start and its
// end) is the walk's: a directory's iterator, pattern and listing, each
// entry's path, the iterator stack. Its first room holds this many
// iterators; one directory more makes it grow.
constexpr int kFirstStackRoom = 16;
// A file's turn, in order: reading its text,
constexpr long kReadingAllocations = 1;
// then, for a file with a zero byte, the bytes after it,
constexpr long kZeroByteTailAllocations = 1;
// then the repairs' own (as many as the text needs), then the
// replacement's, the same number for every changed file: measured as a
// changed file's turn less an unchanged one's of the same shape.
enum class Site { read, pass, write };

// The fixture: five files at the top, a directory with one subdirectory
// more than the stack's first room, and a nested pair.
std::map<std::string, std::string> fixture() {
    std::map<std::string, std::string> files = {
        {"a.h", "template <typename T> struct A;\n"},
        {"b.cpp", "void f() {\n    for_each(int v, values) sum += v;\n    rel_ops::f();\n}\n"},
        {"c.txt", "template <typename T> not selected\n"},
        {"sub/x.hpp", "template <typename X> x;\n"},
        {"sub/deeper/y.inl", "std::rel_ops::y();\n"},
        {"u.h", "int unchanged;\n"},
        {"many/d05/m.h", "template <typename M> m;\n"},
        {"many/d16/z.h", "for_each(Z z, zs) z();\n"},
    };
    // Bytes after a zero byte are kept as they are, but need their own buffer.
    files["n.h"] = std::string("template <typename N> n;\n\0tail\n", 31);
    return files;
}

void build(const Scratch& scratch, const std::map<std::string, std::string>& files) {
    remove_tree(scratch.path("t"));
    for (int i = 0; i <= kFirstStackRoom; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "t/many/d%02d", i);
        scratch.mkdir(name);
    }
    for (const auto& [name, bytes] : files)
        scratch.write("t/" + name, bytes);
}

// One line of the probe's trace: an entry's turn in the callback.
struct Call {
    long begin = 0; // the allocation count when it started
    long end = 0;   // and when it ended
    bool directory = false;
    std::string path;
};

struct Trace {
    std::vector<Call> calls;
    long total = -1;
};

Trace read_trace(const std::string& path) {
    Trace trace;
    std::istringstream lines(read_file(path));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first == "total") {
            fields >> trace.total;
            continue;
        }
        Call call;
        int directory = 0;
        call.begin = std::stol(first);
        fields >> call.end >> directory;
        call.directory = directory != 0;
        fields.get(); // the space before the path
        std::getline(fields, call.path);
        trace.calls.push_back(call);
    }
    return trace;
}

// A path the walk gives, relative to the root, with '/'.
std::string relative_to(const std::string& root, const std::string& path) {
    std::string rel = path.substr(root.size() + 1);
    std::replace(rel.begin(), rel.end(), kDirSep, '/');
    return rel;
}

Ran run_probe(const std::vector<std::string>& args) {
    RunOptions options = answering("y\n");
    options.binary = SRCMEND_PROBE;
    return run(args, options);
}

// A source file's turn in the reference run, and its part of the output.
struct FileTurn {
    const Call* call;
    std::string relative;
    std::size_t output_from = 0; // where its progress line starts
    std::size_t output_to = 0;   // where the next file's starts
};

class AllocationFailure : public testing::Test {
  protected:
    void SetUp() override {
        build(scratch_, files_);
        original_ = snapshot(root_);
        reference_run();
        if (HasFatalFailure())
            return;
        file_turns();
        if (HasFatalFailure())
            return;
        measure_sites();
    }

    // The run with nothing failing: its output, its tree, and a trace that
    // says which allocations belong to which entry.
    void reference_run() {
        const std::string trace_path = scratch_.path("trace");
        reference_ = run_probe({"--trace", trace_path, "--", "-j", "1", root_});
        ASSERT_EQ(reference_.status, 0) << reference_.err;
        ASSERT_EQ(reference_.err, kBanner);
        repaired_ = snapshot(root_);
        trace_ = read_trace(trace_path);
        ASSERT_GT(trace_.total, 0);
        const std::string& out = reference_.out;
        ASSERT_GE(out.size(), kClosing.size());
        closing_at_ = out.size() - kClosing.size();
        ASSERT_EQ(out.substr(closing_at_), kClosing);
    }

    // The source files' turns, in walk order, each with its output.
    void file_turns() {
        int directories = 0;
        for (const Call& call : trace_.calls) {
            if (call.directory)
                ++directories;
            else if (is_source_path(call.path.c_str()))
                turns_.push_back({&call, relative_to(root_, call.path)});
        }
        ASSERT_EQ(turns_.size(), 8u);
        // many and its subdirectories, sub and sub/deeper.
        ASSERT_EQ(directories, 1 + (kFirstStackRoom + 1) + 2);
        for (std::size_t i = 0; i < turns_.size(); ++i) {
            const std::size_t at = reference_.out.find("reading '" + turns_[i].call->path + "' (");
            ASSERT_NE(at, std::string::npos) << turns_[i].call->path;
            turns_[i].output_from = at;
            if (i > 0)
                turns_[i - 1].output_to = at;
        }
        turns_.back().output_to = closing_at_;
    }

    // How many allocations reading and replacing a file take, from a file
    // no repair changes and a changed one of the same shape.
    void measure_sites() {
        const FileTurn& unchanged = turn_of("u.h");
        const FileTurn& changed = turn_of("a.h");
        ASSERT_EQ(unchanged.call->end - unchanged.call->begin, kReadingAllocations);
        write_allocations_ = changed.call->end - changed.call->begin - kReadingAllocations;
        ASSERT_GT(write_allocations_, 0);
    }

    const FileTurn& turn_of(const std::string& relative) const {
        for (const FileTurn& turn : turns_)
            if (turn.relative == relative)
                return turn;
        throw std::runtime_error("no turn for " + relative);
    }

    // The file whose turn allocation n is part of; null for the walk's.
    const FileTurn* turn_at(long n) const {
        for (const FileTurn& turn : turns_)
            if (turn.call->begin <= n && n < turn.call->end)
                return &turn;
        return nullptr;
    }

    Site site_of(const FileTurn& turn, long n) const {
        const long index = n - turn.call->begin;
        const bool has_tail = files_.at(turn.relative).find('\0') != std::string::npos;
        if (index < kReadingAllocations + (has_tail ? kZeroByteTailAllocations : 0))
            return Site::read;
        if (index >= turn.call->end - turn.call->begin - write_allocations_)
            return Site::write;
        return Site::pass;
    }

    // The tree when the files whose turns ended before allocation n were
    // processed, and no other.
    std::map<std::string, std::string> expected_tree(long n) const {
        std::set<std::string> done;
        for (const FileTurn& turn : turns_)
            if (turn.call->end <= n)
                done.insert(turn.relative);
        std::map<std::string, std::string> tree;
        for (const auto& [rel, bytes] : original_)
            tree[rel] = done.count(rel) ? repaired_.at(rel) : bytes;
        return tree;
    }

    // The reference output up to the first file whose turn starts at or
    // after allocation n.
    std::string output_before(long n) const {
        for (const FileTurn& turn : turns_)
            if (turn.call->begin >= n)
                return reference_.out.substr(0, turn.output_from);
        return reference_.out.substr(0, closing_at_);
    }

    // One run with allocation n failing (and, unless `only`, every later
    // one); returns the kind of outcome, "" where only the kind is checked
    // for the alone-failing runs.
    std::string check_failure_at(bool only, long n) {
        build(scratch_, files_);
        const char* mode = only ? "--fail-only" : "--fail-from";
        const Ran r = run_probe({mode, std::to_string(n), "--", "-j", "1", root_});
        SCOPED_TRACE(std::string(mode) + " " + std::to_string(n));
        const std::string& out = reference_.out;
        if (n == trace_.total) {
            EXPECT_TRUE(ran_as(r, {0, out, kBanner}, root_, repaired_));
            return "";
        }
        const FileTurn* turn = turn_at(n);
        if (!turn) {
            EXPECT_TRUE(ran_as(r,
                               {255, output_before(n), kBanner + expect::traversing_failed(root_)},
                               root_, expected_tree(n)));
            return only ? "failed walk" : "";
        }
        const Site site = site_of(*turn, n);
        if (only && site == Site::pass && r.status == 0) {
            // The loop rewrite asks again for just the room it needs.
            EXPECT_TRUE(ran_as(r, {0, out, kBanner}, root_, repaired_));
            return "generous room refused, needed room taken";
        }
        const std::string patching = expect::patching_failed(turn->call->path);
        const auto tree = expected_tree(turn->call->begin);
        switch (site) {
        case Site::read:
            EXPECT_TRUE(ran_as(r,
                               {255, out.substr(0, turn->output_from),
                                kBanner + expect::kReadingFailed + patching},
                               root_, tree));
            return only ? "file treated as unreadable" : "";
        case Site::pass:
            // The repairs' one allocation here is asked for again with the
            // needed size when it fails alone. The output stops somewhere
            // inside the file's part: only its bounds are known.
            EXPECT_EQ(r.status, 255) << r.err;
            EXPECT_EQ(tree_differences(tree, snapshot(root_)), "");
            EXPECT_EQ(r.err, kBanner + expect::kNoMemory + expect::kPatchingFileFailed + patching);
            EXPECT_EQ(out.compare(0, r.out.size(), r.out), 0) << r.out;
            EXPECT_GT(r.out.size(), turn->output_from);
            EXPECT_LT(r.out.size(), turn->output_to);
            return only ? "pass error" : "pass error, all later failing";
        case Site::write:
            EXPECT_TRUE(ran_as(
                r,
                {255, out.substr(0, turn->output_to), kBanner + expect::kOpeningFailed + patching},
                root_, tree));
            return only ? "file not opened for writing" : "";
        }
        return "";
    }

    Scratch scratch_;
    const std::map<std::string, std::string> files_ = fixture();
    const std::string root_ = scratch_.path("t");
    std::map<std::string, std::string> original_;
    std::map<std::string, std::string> repaired_;
    RunResult reference_;
    Trace trace_;
    std::size_t closing_at_ = 0;
    std::vector<FileTurn> turns_;
    long write_allocations_ = 0;
};

TEST_F(AllocationFailure, EveryAllocationOfARun) {
    std::map<std::string, int> outcomes;
    for (bool only : {true, false})
        for (long n = 0; n <= trace_.total; ++n)
            ++outcomes[check_failure_at(only, n)];
    outcomes.erase("");
    for (const char* kind :
         {"failed walk", "file treated as unreadable", "pass error, all later failing",
          "generous room refused, needed room taken", "file not opened for writing"})
        EXPECT_GT(outcomes[kind], 0) << kind;

    std::ostringstream summary;
    summary << trace_.total << " allocations, each failed alone and with all after it:";
    for (const auto& [kind, count] : outcomes)
        summary << " " << kind << " " << count << ";";
    std::printf("%s\n", summary.str().c_str());
    RecordProperty("allocations", static_cast<int>(trace_.total));
}

} // namespace

namespace {

// A run with several paths, a list, excludes and findings for machines:
// every allocation made to fail in turn, alone and with all after it. Each
// run ends cleanly (the probe reports anything left held), either as the
// run with nothing failing or with status -1 and a reason on stderr; a run
// that allocates nothing more ends as that run.
// A failed run says why: on stderr (a list read for want of memory is a list
// that cannot be read), or as a failed file among the findings.
bool said_why(const std::string& err, const std::string& found) {
    return err.find("not enough memory") != std::string::npos ||
           err.find("directory structure") != std::string::npos ||
           err.find("cannot read the list") != std::string::npos ||
           found.find("\"severity\":\"error\"") != std::string::npos;
}

TEST(AllocationFailureOptions, EveryAllocationOfAListRun) {
    Scratch tree;
    tree.write("a/x.h", "template <typename T> f();\n");
    tree.write("a/gen/g.h", "template <typename T> g();\n");
    tree.write("b/y.cpp", "std::rel_ops::f();\n");
    tree.write("list.txt", tree.path("b/y.cpp") + "\n" + tree.path("a/x.h") + "\n");
    const std::vector<std::string> args = {
        "--check",          "-k",           "--exclude=gen",       "--output-format=json", "-o",
        tree.path("found"), "--files-from", tree.path("list.txt"), tree.path("a")};
    auto probe = [&](const char* mode, long n) {
        std::vector<std::string> all = {mode, std::to_string(n), "--"};
        all.insert(all.end(), args.begin(), args.end());
        tree.write("found", ""); // nothing left from the run before
        return run_probe(all);
    };
    const RunResult full = probe("--fail-from", 1000000);
    ASSERT_EQ(full.status, 1) << full.err;
    const std::string found = read_file(tree.path("found"));
    // With all after it failing, until a run that needs no more: the total.
    long total = 0;
    for (;; ++total) {
        SCOPED_TRACE("--fail-from " + std::to_string(total));
        ASSERT_LT(total, 10000);
        const RunResult r = probe("--fail-from", total);
        if (r.status == 1 && r.err.empty())
            break;
        EXPECT_EQ(r.status, 255) << r.err;
        EXPECT_TRUE(said_why(r.err, read_file(tree.path("found")))) << r.err;
    }
    EXPECT_EQ(read_file(tree.path("found")), found);
    long failed_runs = 0;
    for (long n = 0; n < total; ++n) {
        SCOPED_TRACE("--fail-only " + std::to_string(n));
        const RunResult r = probe("--fail-only", n);
        if (r.status == 1 && r.err.empty()) {
            EXPECT_EQ(read_file(tree.path("found")), found);
            continue;
        }
        ++failed_runs;
        EXPECT_EQ(r.status, 255) << r.err;
        EXPECT_TRUE(said_why(r.err, read_file(tree.path("found")))) << r.err;
    }
    EXPECT_GT(failed_runs, 0);
}

} // namespace
