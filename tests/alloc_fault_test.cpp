// Every allocation of a whole run made to fail in turn, on a small tree that
// reaches every allocation site: the walk (iterators, patterns, listings,
// paths, the growing iterator stack), reading, the zero-byte tail, the loop
// rewrite's buffers and the replacement of a file.
#include "driver/select.h"
#include "support/scratch.h"
#include "support/tree_diff.h"

#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The fixture: seven files at the top, a directory with 17 subdirectories
// (more than the stack's first room), and a nested pair.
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
    for (int i = 0; i <= 16; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "t/many/d%02d", i);
        scratch.mkdir(name);
    }
    for (const auto& [name, bytes] : files)
        scratch.write("t/" + name, bytes);
}

struct Call {
    long begin = 0;
    long end = 0;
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

// The path the walk gives a file of the fixture, and the other way round.
std::string path_below(const std::string& root, std::string rel) {
    std::replace(rel.begin(), rel.end(), '/', kDirSep);
    return root + kDirSep + rel;
}
std::string relative_to(const std::string& root, const std::string& path) {
    std::string rel = path.substr(root.size() + 1);
    std::replace(rel.begin(), rel.end(), kDirSep, '/');
    return rel;
}

RunResult run_probe(const std::vector<std::string>& args) {
    RunOptions options = answering("y\n");
    options.binary = SRCMEND_PROBE;
    return run_tool(args, options);
}

enum class Site { walk, read, pass, write };

TEST(AllocationFailure, EveryAllocationOfARun) {
    Scratch scratch;
    const auto files = fixture();
    const std::string root = scratch.path("t");
    build(scratch, files);
    const auto original = snapshot(root);

    // The reference run, with nothing failing, says which allocations belong
    // to which file.
    const std::string trace_path = scratch.path("trace");
    // The allocation counts are those of one thread: the plain sequential run.
    RunResult reference = run_probe({"--trace", trace_path, "--", "-j", "1", root});
    ASSERT_EQ(reference.status, 0) << reference.err;
    ASSERT_EQ(reference.err, kBanner);
    const auto repaired = snapshot(root);
    const Trace trace = read_trace(trace_path);
    ASSERT_GT(trace.total, 0);

    std::vector<const Call*> sources;
    std::vector<const Call*> directories;
    for (const Call& call : trace.calls) {
        if (call.directory)
            directories.push_back(&call);
        else if (is_source_path(call.path.c_str()))
            sources.push_back(&call);
    }
    ASSERT_EQ(sources.size(), 8u);
    ASSERT_EQ(directories.size(), 20u);

    // Where each file's output starts and ends in the reference output.
    const std::string& out = reference.out;
    const std::size_t closing_at = out.size() - kClosing.size();
    ASSERT_EQ(out.substr(closing_at), kClosing);
    std::map<std::string, std::pair<std::size_t, std::size_t>> segment;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        std::size_t at = out.find("reading '" + sources[i]->path + "' (");
        ASSERT_NE(at, std::string::npos) << sources[i]->path;
        segment[sources[i]->path].first = at;
        if (i > 0)
            segment[sources[i - 1]->path].second = at;
    }
    segment[sources.back()->path].second = closing_at;
    const std::string opening = out.substr(0, segment[sources.front()->path].first);

    // Allocations of one file: reading (one more for the bytes after a zero
    // byte), then the repairs, then the replacement, whose count an
    // unchanged and a changed file of the same shape tell.
    auto call_of = [&](const std::string& name) -> const Call& {
        for (const Call* call : sources)
            if (call->path == path_below(root, name))
                return *call;
        throw std::runtime_error("no call for " + name);
    };
    const long read_allocations = call_of("u.h").end - call_of("u.h").begin;
    ASSERT_EQ(read_allocations, 1);
    const long write_allocations = call_of("a.h").end - call_of("a.h").begin - read_allocations;
    ASSERT_GT(write_allocations, 0);
    auto site_in = [&](const Call& call, long index) {
        const std::string rel = relative_to(root, call.path);
        long reads = read_allocations + (files.at(rel).find('\0') != std::string::npos ? 1 : 0);
        if (index < reads)
            return Site::read;
        if (index >= call.end - call.begin - write_allocations)
            return Site::write;
        return Site::pass;
    };

    // What the tree must hold when the files in `done` were processed.
    auto expected_tree = [&](const std::set<std::string>& done) {
        std::map<std::string, std::string> tree;
        for (const auto& [rel, bytes] : original)
            tree[rel] = done.count(path_below(root, rel)) ? repaired.at(rel) : bytes;
        return tree;
    };
    auto done_before = [&](long n) {
        std::set<std::string> done;
        for (const Call* call : sources)
            if (call->end <= n)
                done.insert(call->path);
        return done;
    };
    auto first_output_from = [&](long n) {
        for (const Call* call : sources)
            if (call->begin >= n)
                return segment[call->path].first;
        return closing_at;
    };
    std::map<std::string, int> outcomes;
    for (const char* mode : {"--fail-only", "--fail-from"}) {
        const bool only = std::string(mode) == "--fail-only";
        for (long n = 0; n <= trace.total; ++n) {
            build(scratch, files);
            RunResult r = run_probe({mode, std::to_string(n), "--", "-j", "1", root});
            SCOPED_TRACE(std::string(mode) + " " + std::to_string(n));
            const auto tree = snapshot(root);
            if (n == trace.total) {
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.out, out);
                EXPECT_EQ(r.err, kBanner);
                EXPECT_EQ(tree_differences(repaired, tree), "");
                continue;
            }
            const Call* in_file = nullptr;
            for (const Call* call : sources)
                if (call->begin <= n && n < call->end)
                    in_file = call;

            if (in_file && only && r.status == 0 &&
                site_in(*in_file, n - in_file->begin) == Site::pass) {
                // The loop rewrite asks again for just the room it needs.
                ++outcomes["generous room refused, needed room taken"];
                EXPECT_EQ(r.out, out);
                EXPECT_EQ(r.err, kBanner);
                EXPECT_EQ(tree_differences(repaired, tree), "");
                continue;
            }
            if (in_file) {
                const auto& [from, to] = segment[in_file->path];
                const std::string patching = expect::patching_failed(in_file->path);
                EXPECT_EQ(r.status, 255) << r.err;
                EXPECT_EQ(tree_differences(expected_tree(done_before(in_file->begin)), tree), "");
                switch (site_in(*in_file, n - in_file->begin)) {
                case Site::read:
                    ++outcomes[only ? "file treated as unreadable" : ""];
                    EXPECT_EQ(r.err, kBanner + expect::kReadingFailed + patching);
                    EXPECT_EQ(r.out, out.substr(0, from));
                    break;
                case Site::pass:
                    // The repairs' one allocation here is asked for again
                    // with the needed size when it fails alone.
                    ++outcomes[only ? "pass error" : "pass error, all later failing"];
                    EXPECT_EQ(r.err,
                              kBanner + expect::kNoMemory + expect::kPatchingFileFailed + patching);
                    EXPECT_EQ(out.compare(0, r.out.size(), r.out), 0) << r.out;
                    EXPECT_GT(r.out.size(), from);
                    EXPECT_LT(r.out.size(), to);
                    break;
                case Site::write:
                    ++outcomes[only ? "file not opened for writing" : ""];
                    EXPECT_EQ(r.err, kBanner + expect::kOpeningFailed + patching);
                    EXPECT_EQ(r.out, out.substr(0, to));
                    break;
                case Site::walk:
                    break;
                }
                continue;
            }

            ++outcomes[only ? "failed walk" : ""];
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.err, kBanner + expect::traversing_failed(root));
            EXPECT_EQ(r.out, out.substr(0, first_output_from(n)));
            EXPECT_EQ(tree_differences(expected_tree(done_before(n)), tree), "");
        }
    }
    outcomes.erase("");
    for (const char* kind :
         {"failed walk", "file treated as unreadable", "pass error, all later failing",
          "generous room refused, needed room taken", "file not opened for writing"})
        EXPECT_GT(outcomes[kind], 0) << kind;

    std::ostringstream summary;
    summary << trace.total << " allocations, each failed alone and with all after it:";
    for (const auto& [kind, count] : outcomes)
        summary << " " << kind << " " << count << ";";
    std::printf("%s\n", summary.str().c_str());
    RecordProperty("allocations", static_cast<int>(trace.total));
}

} // namespace
