// Runs with threads against the plain sequential run (-j 1) on generated
// trees: the same stdout, stderr, status and tree, for the bare form and
// every option. The trees hold what makes reading ahead go wrong if it is
// done carelessly: files that fail (with repaired files before them and
// read-ahead after them), several names of one file, some met before and
// some after the file itself, and zero-byte tails.
#include "e2e.h"
#include "support/changed_file.h"
#include "support/differential.h"
#include "support/tree_diff.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

// A tree of about fifty files in nested folders; the same seed gives the
// same tree.
void build_tree(const Scratch& scratch, std::uint64_t seed) {
    remove_tree(scratch.path("t"));
    TextGenerator generator(seed, true);
    const char* const kFolders[] = {"", "d0/", "d0/sub/", "d1/", "d2/", "d2/deep/er/"};
    const char* const kNames[] = {"a.h", "b.cpp", "c.hpp", "d.inl", "e.cc", "f.H", "g.txt"};
    std::vector<std::string> written;
    for (const char* folder : kFolders) {
        for (const char* name : kNames) {
            std::string text;
            // Now and then a single large file, so that the read-ahead bound
            // and a write of many blocks come into play.
            const std::size_t pieces = generator.below(20) == 0 ? 4000 : 40;
            text = generator.next(pieces);
            switch (generator.below(14)) {
            case 0: // a default argument with a '<': the file fails, and
                    // with nested defaults where a comparison opens a level
                text += generator.below(2) == 0
                            ? "\ntemplate <class A = std::allocator<T> > struct X;\n"
                            : "\ntemplate <bool B = w < L<T>::d> struct Z;\n";
                break;
            case 1: // a text that ends inside a default argument
                text += "\ntemplate <typename T = int";
                break;
            case 2:
            case 3: // a zero byte, and bytes after it that stay as they are
                text += std::string(1, '\0') + generator.next(10);
                break;
            case 4: // always something to repair
                text += "\ntemplate <typename T> struct Y; std::rel_ops::f();\n";
                break;
            default:
                break;
            }
            const std::string relative = std::string("t/") + folder + name;
            scratch.write(relative, text);
            written.push_back(relative);
        }
    }
    // Several names of one file: a link met before its target (the root's
    // files come before any folder's), one met after it, a link to a link,
    // and a second hard link.
    const std::string first = written[8 + generator.below(6)];   // in d0
    const std::string second = written[21 + generator.below(6)]; // in d1
    make_link("d0/sub/" + std::string(kNames[generator.below(6)]), scratch.path("t/aa.h"));
    make_link("../" + first.substr(2), scratch.path("t/d2/alias.h"));
    make_link("../../d2/alias.h", scratch.path("t/d2/deep/alias2.cpp"));
    std::error_code ignored;
    std::filesystem::create_hard_link(scratch.path(second), scratch.path("t/d2/hard.h"), ignored);
    std::filesystem::create_hard_link(scratch.path(first), scratch.path("t/ab.h"), ignored);
}

struct Outcome {
    Ran run;
    std::map<std::string, std::string> tree;
};

Outcome run_on_fresh_tree(const Scratch& scratch, std::uint64_t seed,
                          const std::vector<std::string>& args) {
    build_tree(scratch, seed);
    Outcome outcome;
    outcome.run = run(args, answering("y\n"));
    outcome.tree = snapshot(scratch.path("t"));
    return outcome;
}

// A run with `args` on the tree at `root`, built afresh: its stdout, stderr,
// status and tree are the plain run's.
void expect_as_plain(const Outcome& plain, const std::vector<std::string>& args,
                     const std::string& root) {
    EXPECT_TRUE(ran_as(run(args, answering("y\n")),
                       {plain.run.status, plain.run.out, plain.run.err}, root, plain.tree));
}

TEST(Threads, SameOutputAndTreeAsThePlainRun) {
    const std::vector<std::vector<std::string>> kOptionSets = {
        {},
        {"-n"},
        {"--diff"},
        {"--check"},
        {"-k"},
        {"-y"},
        {"--check", "-k"},
        {"--diff", "-k"},
        {"-n", "-k"},
        {"--nested-defaults"},
        {"--nested-defaults", "-k"},
        {"--nested-defaults", "--check", "-k"},
        {"--nested-defaults", "--diff", "-k"},
    };
    Scratch scratch;
    const std::string root = scratch.path("t");
    int stopped = 0;
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Outcome plain = run_on_fresh_tree(scratch, seed, {"-j", "1", root});
        stopped += plain.run.status != 0;
        {
            SCOPED_TRACE("the bare form, threads by default");
            // The same but the note that ends a run with options.
            Outcome bare = plain;
            const std::string& hint = expect::kNestedDefaultsHint;
            if (bare.run.err.size() >= hint.size() &&
                bare.run.err.compare(bare.run.err.size() - hint.size(), hint.size(), hint) == 0)
                bare.run.err.resize(bare.run.err.size() - hint.size());
            build_tree(scratch, seed);
            expect_as_plain(bare, {root}, root);
        }
        for (const auto& options : kOptionSets) {
            std::string shown;
            for (const std::string& option : options)
                shown += option + " ";
            SCOPED_TRACE(shown);
            std::vector<std::string> sequential = {"-j", "1"};
            sequential.insert(sequential.end(), options.begin(), options.end());
            sequential.push_back(root);
            const Outcome reference = run_on_fresh_tree(scratch, seed, sequential);
            for (const char* jobs : {"2", "16"}) {
                SCOPED_TRACE(std::string("-j ") + jobs);
                std::vector<std::string> threaded = {"-j", jobs};
                threaded.insert(threaded.end(), options.begin(), options.end());
                threaded.push_back(root);
                build_tree(scratch, seed);
                expect_as_plain(reference, threaded, root);
            }
        }
    }
    // The trees must hold failing files, or the stop is never tried.
    EXPECT_GT(stopped, 0);
}

// Trees whose shape matters to listing folders ahead: very many sibling
// folders (far more listed ahead than walked when the run stops), a deep
// chain, empty folders, and links to folders, which are met but never
// entered (one of them a cycle). Each holds a failing file, early or late,
// so the run stops with listings ahead of it; `-k` goes on past it.
const char kFailing[] = "template <class A = B<C> > x;\n";

void wide_tree(const Scratch& scratch, int failing_at) {
    scratch.write("t/a.h", kChanged);
    for (int i = 0; i < 300; ++i) {
        const std::string folder = "t/w" + std::to_string(1000 + i) + "/";
        switch (i % 4) {
        case 0:
            scratch.mkdir(folder);
            break;
        case 1:
            scratch.write(folder + "a.h", i == failing_at ? kFailing : kChanged);
            break;
        case 2:
            scratch.write(folder + "s/b.cpp", kChanged);
            scratch.mkdir(folder + "s/empty");
            break;
        default:
            scratch.write(folder + "notes.txt", "x");
            scratch.write(folder + "c.cc", kChanged);
            break;
        }
    }
    scratch.write("t/z.h", kChanged);
}

void wide_early(const Scratch& scratch) {
    wide_tree(scratch, 5);
}
void wide_late(const Scratch& scratch) {
    wide_tree(scratch, 297);
}
void wide_passing(const Scratch& scratch) {
    wide_tree(scratch, -1);
}

void deep_tree(const Scratch& scratch) {
    std::string folder = "t/";
    for (int depth = 0; depth < 40; ++depth) {
        scratch.write(folder + "x.h", depth == 30 ? kFailing : kChanged);
        scratch.mkdir(folder + "e");
        scratch.write(folder + "y/f.cpp", kChanged);
        folder += "n/";
    }
    scratch.write(folder + "last.h", kChanged);
}

void linked_tree(const Scratch& scratch) {
    scratch.write("t/d0/a.h", kChanged);
    scratch.write("t/d0/sub/b.h", kChanged);
    scratch.write("t/d1/c.h", kFailing);
    scratch.write("t/d2/d.h", kChanged);
    scratch.mkdir("t/d3");
    // Where links cannot be made, the rest of the tree still counts.
    make_link("d0", scratch.path("t/a_link"));
    make_link("..", scratch.path("t/d0/loop"));
    make_link("../d0/sub", scratch.path("t/d1/sub_link"));
    make_link("../d3", scratch.path("t/d2/empty_link"));
    make_link("missing", scratch.path("t/d2/dangling"));
}

TEST(Threads, ShapesOfTreeListAsInThePlainRun) {
    const struct {
        const char* name;
        void (*build)(const Scratch&);
    } kShapes[] = {
        {"wide, failing early", wide_early},     {"wide, failing late", wide_late},
        {"wide, nothing failing", wide_passing}, {"deep", deep_tree},
        {"links to folders", linked_tree},
    };
    const std::vector<std::vector<std::string>> kOptionSets = {{}, {"-k"}, {"--check"}};
    Scratch scratch;
    const std::string root = scratch.path("t");
    for (const auto& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        for (const auto& options : kOptionSets) {
            SCOPED_TRACE(options.empty() ? "bare" : options[0]);
            // The arguments with `jobs`, on the shape built afresh.
            auto fresh = [&](const char* jobs) {
                remove_tree(root);
                shape.build(scratch);
                std::vector<std::string> args = {"-j", jobs};
                args.insert(args.end(), options.begin(), options.end());
                args.push_back(root);
                return args;
            };
            Outcome plain;
            plain.run = run(fresh("1"), answering("y\n"));
            plain.tree = snapshot(root);
            for (const char* jobs : {"2", "16"})
                expect_as_plain(plain, fresh(jobs), root);
        }
    }
}

// Read-ahead dropped when the run stops at a failing file, or kept to the
// end: everything it held is released (the probe reports what is not).
TEST(Threads, NothingHeldAfterAStopOrAtTheEnd) {
    Scratch scratch;
    const std::string root = scratch.path("t");
    for (int i = 0; i < 200; ++i)
        scratch.write("t/f" + std::to_string(1000 + i) + ".h",
                      kChanged + std::string(1, '\0') + "x");
    scratch.write("t/f1050.h", "template <class A = B<C> > x;\n");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-j", "8", root},
                                                 {"-j", "8", "-k", root},
                                                 {"-j", "8", "-n", root}}) {
        SCOPED_TRACE(args[2]);
        RunOptions options = answering("y");
        options.binary = SRCMEND_PROBE;
        std::vector<std::string> probe_args = {"--"};
        probe_args.insert(probe_args.end(), args.begin(), args.end());
        RunResult r = run_tool(probe_args, options);
        EXPECT_EQ(r.status, 255) << r.err.substr(r.err.size() > 300 ? r.err.size() - 300 : 0);
        EXPECT_EQ(r.err.find("blocks held"), std::string::npos) << r.err;
        EXPECT_TRUE(temporaries_in(root).empty());
    }
}

// The same with folders listed ahead when the run stops or ends: listings
// the walk never reached are released too.
TEST(Threads, NothingHeldWithFoldersListedAhead) {
    const struct {
        void (*build)(const Scratch&);
        int status;
    } kTrees[] = {{wide_early, 255}, {wide_late, 255}, {wide_passing, 0}, {deep_tree, 255}};
    Scratch scratch;
    const std::string root = scratch.path("t");
    for (const auto& tree : kTrees) {
        for (const char* option : {"-y", "-k", "-n"}) {
            SCOPED_TRACE(option);
            remove_tree(root);
            tree.build(scratch);
            RunOptions options = answering("y");
            options.binary = SRCMEND_PROBE;
            RunResult r = run_tool({"--", "-j", "16", option, root}, options);
            EXPECT_EQ(r.status, tree.status)
                << r.err.substr(r.err.size() > 300 ? r.err.size() - 300 : 0);
            EXPECT_EQ(r.err.find("blocks held"), std::string::npos) << r.err;
        }
    }
}

} // namespace
