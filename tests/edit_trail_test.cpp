// The log the repairs keep for checks and diffs: every edit and finding,
// told in terms of the original text, must agree with what the repairs did.
#include "base/alloc.h"
#include "base/console.h"
#include "patch/edit_trail.h"
#include "patch/passes.h"
#include "support/differential.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Traced {
    std::string after;
    bool result = true;
    MemArray<Edit> edits;
    EditTrail trail;
};

void discard(bool, const char*, va_list) {}

// Runs the three repairs on `text` with a trail and no console output.
void trace(const std::string& text, Traced* traced) {
    console_set_sink(discard);
    char* buffer = static_cast<char*>(mem_alloc(text.size() + 1));
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    SourceText source(buffer);
    bool modified = false;
    for (const Pass& pass : kPasses) {
        traced->trail.begin_pass();
        if (!pass.run(source, modified, &traced->trail, DefaultReading::flat)) {
            traced->result = false;
            break;
        }
    }
    traced->after = source.text;
    ASSERT_TRUE(traced->trail.finish(traced->result ? &traced->edits : nullptr));
    console_set_sink(nullptr);
}

// Outside the edits, the texts before and after must agree byte for byte,
// and the edits must lie in order, apart, within both texts.
std::string check_edits(const std::string& before, const std::string& after,
                        const MemArray<Edit>& edits) {
    std::size_t in = 0, out = 0;
    for (const Edit& e : edits) {
        if (e.in < in || e.out < out || e.in + e.in_length > before.size() ||
            e.out + e.out_length > after.size())
            return "edit out of order or out of range at " + std::to_string(e.in);
        if (e.in - in != e.out - out || before.compare(in, e.in - in, after, out, e.out - out) != 0)
            return "unchanged bytes differ before the edit at " + std::to_string(e.in);
        in = e.in + e.in_length;
        out = e.out + e.out_length;
    }
    if (before.size() - in != after.size() - out ||
        before.compare(in, std::string::npos, after, out, std::string::npos) != 0)
        return "the text after the last edit differs";
    return "";
}

// What stands in the original where each kind of repair is reported.
std::string check_findings(const std::string& before, const EditTrail& trail) {
    for (const Found& item : trail.findings()) {
        if (item.offset > before.size())
            return "finding past the end";
        const char* expected = item.finding == Finding::template_fix   ? "typename"
                               : item.finding == Finding::rel_ops_fix  ? "r"
                               : item.finding == Finding::for_each_fix ? "f"
                                                                       : "";
        if (before.compare(item.offset, std::strlen(expected), expected) != 0)
            return "a finding does not point at its word: offset " + std::to_string(item.offset);
    }
    return "";
}

TEST(EditTrail, HandPickedTexts) {
    struct Case {
        const char* name;
        std::string text;
        std::string findings; // kind letter and offset of each
    } cases[] = {
        {"one of each", "template <typename T> std::rel_ops::f(); for_each(int v, c) x;",
         "t10 r27 f41"},
        {"two qualifiers in a row", "rel_ops::rel_ops::x", "r0 r9"},
        {"a deletion joins another", "rel_orel_ops::ps::", "r5 r0"},
        {"a loop joined by a deletion", "for_rel_ops::each(int v, c)", "r4 f0"},
        {"a loop across lines after a deletion", "rel_ops::a;\nfor_each(int\nv, c) rel_ops::b;",
         "r0 r31 f12"},
        {"a warning before a loop is told once", "for_each x; for_each(int v, c)", "w9 f12"},
    };
    for (const Case& c : cases) {
        Traced traced;
        trace(c.text, &traced);
        std::string findings;
        for (const Found& item : traced.trail.findings()) {
            const char letter = item.finding == Finding::template_fix       ? 't'
                                : item.finding == Finding::rel_ops_fix      ? 'r'
                                : item.finding == Finding::for_each_fix     ? 'f'
                                : item.finding == Finding::for_each_warning ? 'w'
                                                                            : '?';
            findings += (findings.empty() ? "" : " ") + std::string(1, letter) +
                        std::to_string(item.offset);
        }
        EXPECT_EQ(findings, c.findings) << c.name;
        EXPECT_EQ(check_edits(c.text, traced.after, traced.edits), "") << c.name;
    }
}

TEST(EditTrail, AgreesWithTheRepairsOnGeneratedTexts) {
    TextGenerator generator(20261222);
    for (int i = 0; i < 3000; ++i) {
        const std::string text = generator.next(40);
        Traced traced;
        trace(text, &traced);
        if (traced.result) {
            const std::string edits = check_edits(text, traced.after, traced.edits);
            ASSERT_EQ(edits, "") << printable(text);
        }
        ASSERT_EQ(check_findings(text, traced.trail), "") << printable(text);
    }
}

} // namespace
