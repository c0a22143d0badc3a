#include "support/run_check.h"

#include "support/printable.h"
#include "support/tree_diff.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace {

// Up to this many bytes an output is shown whole; beyond, only around the
// first difference.
constexpr std::size_t kShownWhole = 2000;
constexpr std::size_t kContext = 60;

// A text as indented lines, each line break shown and kept.
std::string block(const std::string& bytes) {
    if (bytes.empty())
        return "      (empty)\n";
    std::string text;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        end = end == std::string::npos ? bytes.size() : end + 1;
        text += "      |" + printable(bytes.substr(start, end - start)) + "\n";
        start = end;
    }
    return text;
}

std::string quoted(const std::string& arg) {
    return "'" + printable(arg) + "'";
}

std::string command_line(const Ran& run) {
    std::string text = run.options.binary.empty() ? "srcmend" : run.options.binary;
    for (const std::string& arg : run.args)
        text += " " + quoted(arg);
    text += "    (stdin " + quoted(run.options.input);
    if (run.options.as_nobody)
        text += ", as nobody";
    if (run.options.file_size_limit >= 0)
        text += ", file size limit " + std::to_string(run.options.file_size_limit);
    if (run.options.stack_limit >= 0)
        text += ", stack limit " + std::to_string(run.options.stack_limit);
    if (run.options.open_files_limit >= 0)
        text += ", open files limit " + std::to_string(run.options.open_files_limit);
    if (run.options.address_space_limit >= 0)
        text += ", address space limit " + std::to_string(run.options.address_space_limit);
    const char* names[] = {"stdin", "stdout", "stderr"};
    const Plumbing plumbing[] = {run.options.in, run.options.out, run.options.err};
    for (int i = 0; i < 3; ++i) {
        if (plumbing[i] != Plumbing::file)
            text += std::string(", ") + names[i] + " " + plumbing_name(plumbing[i]);
    }
    return text + ")";
}

void compare_output(std::ostringstream& report, const char* name, const std::string& expected,
                    const std::string& actual) {
    if (expected == actual) {
        report << "  " << name << ": as expected (" << actual.size() << " bytes)\n";
        return;
    }
    report << "  " << name << ": " << first_difference(expected, actual);
    if (expected.size() <= kShownWhole && actual.size() <= kShownWhole)
        report << "    expected:\n" << block(expected) << "    got:\n" << block(actual);
}

} // namespace

Ran run(const std::vector<std::string>& args, const RunOptions& options) {
    Ran ran;
    static_cast<RunResult&>(ran) = run_tool(args, options);
    ran.args = args;
    ran.options = options;
    return ran;
}

std::string first_difference(const std::string& expected, const std::string& actual) {
    const auto mismatch = std::mismatch(
        expected.begin(), expected.end(), actual.begin(),
        actual.begin() + static_cast<std::ptrdiff_t>(std::min(expected.size(), actual.size())));
    const std::size_t at = static_cast<std::size_t>(mismatch.first - expected.begin());
    if (at == expected.size() && at == actual.size())
        return "";
    const std::size_t line =
        1 + static_cast<std::size_t>(std::count(expected.begin(), mismatch.first, '\n'));
    const std::size_t line_start = expected.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t column =
        at == 0 || line_start == std::string::npos ? at + 1 : at - line_start;
    const std::size_t from = at > kContext ? at - kContext : 0;
    std::ostringstream text;
    text << "first difference at byte " << at << " (line " << line << ", column " << column
         << "); expected " << expected.size() << " bytes, got " << actual.size() << "\n"
         << "    around it, expected: ..." << printable(expected.substr(from, at - from)) << " >>"
         << printable(expected.substr(at, kContext)) << "\n"
         << "    around it, got:      ..." << printable(actual.substr(from, at - from)) << " >>"
         << printable(actual.substr(at, kContext)) << "\n";
    return text.str();
}

static testing::AssertionResult check(const Ran& run, const ExpectedRun& expected,
                                      const std::string& tree,
                                      const std::map<std::string, std::string>* files) {
    std::string file_report;
    if (files)
        file_report = tree_differences(*files, snapshot(tree));
    if (run.status == expected.status && run.out == expected.out && run.err == expected.err &&
        file_report.empty())
        return testing::AssertionSuccess();
    std::ostringstream report;
    report << "the run differs from what was expected:\n"
           << "  command: " << command_line(run) << "\n"
           << "  folder:  " << (run.options.cwd.empty() ? "(the test's own)" : run.options.cwd)
           << "\n"
           << "  status:  " << run.status;
    if (run.status != expected.status)
        report << ", expected " << expected.status;
    report << "\n";
    compare_output(report, "stdout", expected.out, run.out);
    compare_output(report, "stderr", expected.err, run.err);
    if (files)
        report << "  files:   "
               << (file_report.empty() ? "as expected\n" : "differ:\n" + file_report);
    if (tree.empty())
        report << "  tree afterwards: not listed\n";
    else
        report << "  tree afterwards, " << describe_tree(tree);
    return testing::AssertionFailure() << report.str();
}

testing::AssertionResult ran_as(const Ran& run, const ExpectedRun& expected,
                                const std::string& tree) {
    return check(run, expected, tree, nullptr);
}

testing::AssertionResult ran_as(const Ran& run, const ExpectedRun& expected,
                                const std::string& tree,
                                const std::map<std::string, std::string>& files) {
    return check(run, expected, tree, &files);
}
