// The standard streams as a run finds them: output that cannot be written,
// and a stream the run was started without.
#include "e2e.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

namespace {

struct Form {
    const char* what;
    std::vector<std::string> options;
    const char* answer;
    bool preview; // changes nothing, so it may stop early
};

// The previews on one thread and on several (the committing thread prints
// in walk order there), and the runs that write.
const Form kForms[] = {
    {"-n -j 1", {"-n", "-j", "1"}, "", true},
    {"-n -j 4", {"-n", "-j", "4"}, "", true},
    {"--diff -j 1", {"--diff", "-j", "1"}, "", true},
    {"--check", {"--check"}, "", true},
    {"-y -j 1", {"-y", "-j", "1"}, "", false},
    {"-y -j 4", {"-y", "-j", "4"}, "", false},
    {"bare, answered y", {}, "y", false},
    {"bare, answered n", {}, "n", false},
};

using Files = std::map<std::string, std::string>;

// Far more output than the console's buffer holds before the last file,
// whose failure (on stderr in every form) shows whether the run reached it.
Files big_tree() {
    Files files;
    std::string text;
    for (int line = 0; line < 40; ++line)
        text += "x = std::rel_ops::a;\n";
    for (int i = 0; i < 100; ++i) {
        std::ostringstream name;
        name << "f" << std::setw(3) << std::setfill('0') << i << ".h";
        files[name.str()] = text;
    }
    files["z.h"] = "template <class A = std::allocator<T> > x;\n";
    return files;
}

// All of it fits in the buffer, so that a failure shows only when the
// buffer is written out at the end.
Files small_tree() {
    return {{"a.h", "template<typename T> x;"}, {"z.h", "for_each x;\n"}};
}

Ran run_form(const Form& form, const Scratch& tree, Plumbing out) {
    std::vector<std::string> args = form.options;
    args.push_back(tree.path("t"));
    RunOptions options = answering(form.answer);
    options.out = out;
    return run(args, options);
}

void write_tree(const Scratch& scratch, const Files& files) {
    for (const auto& [name, text] : files)
        scratch.write("t/" + name, text);
}

// Output that cannot be written is told once, after everything else, and
// the status is -1. A preview stops at the file whose output was lost; a
// run that writes goes on, and leaves the tree as it does with the output
// read. A stdout that was closed is the null device: nothing is lost.
TEST(LostOutput, PreviewsStopRunsGoOnAndTheStatusIsAFailure) {
    const Plumbing kTargets[] = {Plumbing::closed, Plumbing::full, Plumbing::read_only,
                                 Plumbing::broken_pipe};
    for (const bool big : {false, true}) {
        const Files files = big ? big_tree() : small_tree();
        for (const Form& form : kForms) {
            SCOPED_TRACE(std::string(big ? "big tree, " : "small tree, ") + form.what);
            Scratch scratch;
            write_tree(scratch, files);
            const Ran read = run_form(form, scratch, Plumbing::file);
            const Files as_read = snapshot(scratch.path("t"));
            if (big && std::string(form.answer) != "n") {
                ASSERT_NE(read.err.find("z.h"), std::string::npos) << read.err;
            }
            for (const Plumbing target : kTargets) {
                if (!can_plumb(target))
                    continue;
                SCOPED_TRACE(std::string("stdout ") + plumbing_name(target));
                remove_tree(scratch.path("t"));
                write_tree(scratch, files);
                const Ran lost = run_form(form, scratch, target);
                if (target == Plumbing::closed) {
                    EXPECT_TRUE(
                        ran_as(lost, {read.status, "", read.err}, scratch.path("t"), as_read));
                    continue;
                }
                const std::string err = form.preview && big ? "" : read.err;
                EXPECT_TRUE(
                    ran_as(lost, {255, "", err + expect::kOutputLost}, scratch.path("t"), as_read));
            }
        }
    }
}

} // namespace
