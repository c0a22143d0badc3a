#include "support/differential.h"

#include "base/alloc.h"
#include "base/console.h"
#include "patch/passes.h"
#include "reference/reference.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

std::string* transcript = nullptr;
int last_stream = -1;

void capture(bool to_stderr, const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (last_stream != static_cast<int>(to_stderr)) {
        transcript->append(to_stderr ? "[err]" : "[out]");
        last_stream = static_cast<int>(to_stderr);
    }
    if (length <= 0)
        return;
    std::size_t at = transcript->size();
    transcript->resize(at + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(&(*transcript)[at], static_cast<std::size_t>(length) + 1, format, args);
    transcript->resize(at + static_cast<std::size_t>(length));
}

// The reference model of each pass of kPasses, in the same order.
using ReferencePass = bool (*)(SourceText&, bool&, DefaultReading);
const ReferencePass kReference[] = {
    [](SourceText& source, bool& modified, DefaultReading defaults) {
        return reference_fix_template_params(source, modified, defaults);
    },
    [](SourceText& source, bool& modified, DefaultReading) {
        return reference_remove_rel_ops(source, modified);
    },
    [](SourceText& source, bool& modified, DefaultReading) {
        return reference_rewrite_for_each(source, modified);
    },
};
static_assert(sizeof kReference / sizeof kReference[0] == kPassCount, "a model of every pass");
static_assert(static_cast<int>(Repair::all) == kPassCount, "a Repair per pass, then all");

RepairRun run(bool reference, Repair repair, const std::string& input, long fail_after,
              DefaultReading defaults) {
    RepairRun out;
    const long live_before = mem_live_blocks();
    {
        SourceText source(mem_strdup(input.c_str()));
        if (!source.text)
            return out;
        transcript = &out.transcript;
        last_stream = -1;
        console_set_sink(capture);
        if (fail_after >= 0)
            mem_fail_after(fail_after);
        bool modified = false;
        bool result = true;
        const int first = repair == Repair::all ? 0 : static_cast<int>(repair);
        const int end = repair == Repair::all ? kPassCount : first + 1;
        for (int i = first; i < end && result; ++i)
            result = reference ? kReference[i](source, modified, defaults)
                               : kPasses[i].run(source, modified, nullptr, defaults);
        mem_fail_after(-1);
        console_set_sink(nullptr);
        transcript = nullptr;
        out.result = result;
        out.modified = modified;
        if (result)
            out.text = source.text;
    }
    out.leaked = mem_live_blocks() - live_before;
    return out;
}

const char* name_of(Repair repair) {
    return repair == Repair::all ? "all three repairs" : kPasses[static_cast<int>(repair)].name;
}

// Where two strings first differ, with some context from both.
std::string first_difference(const std::string& what, const std::string& expected,
                             const std::string& actual) {
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    std::size_t from = at > 40 ? at - 40 : 0;
    return what + " differs at byte " + std::to_string(at) +
           "\n  reference:  " + printable(expected.substr(from, 160)) +
           "\n  production: " + printable(actual.substr(from, 160)) + "\n";
}

} // namespace

RepairRun run_production(Repair repair, const std::string& input, long fail_after,
                         DefaultReading defaults) {
    return run(false, repair, input, fail_after, defaults);
}

RepairRun run_reference(Repair repair, const std::string& input, long fail_after,
                        DefaultReading defaults) {
    return run(true, repair, input, fail_after, defaults);
}

std::string compare_repairs(Repair repair, const std::string& input, long fail_after,
                            DefaultReading defaults) {
    const RepairRun expected = run_reference(repair, input, fail_after, defaults);
    const RepairRun actual = run_production(repair, input, fail_after, defaults);
    std::string differences;
    if (expected.transcript != actual.transcript)
        differences += first_difference("output", expected.transcript, actual.transcript);
    if (expected.result != actual.result)
        differences += "result: reference " + std::to_string(expected.result) + ", production " +
                       std::to_string(actual.result) + "\n";
    if (expected.modified != actual.modified)
        differences += "modified: reference " + std::to_string(expected.modified) +
                       ", production " + std::to_string(actual.modified) + "\n";
    if (expected.result && actual.result && expected.text != actual.text)
        differences += first_difference("text", expected.text, actual.text);
    if (actual.leaked != 0)
        differences += "production leaked " + std::to_string(actual.leaked) + " blocks\n";
    if (differences.empty())
        return differences;
    return std::string(name_of(repair)) +
           (defaults == DefaultReading::nested ? " reading nested defaults" : "") +
           (fail_after >= 0 ? " with allocations failing after " + std::to_string(fail_after)
                            : std::string()) +
           " on \"" + printable(input) + "\":\n" + differences;
}

std::uint64_t TextGenerator::random() {
    // splitmix64: the same numbers on every platform and library.
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

void TextGenerator::add_piece(std::string& text) {
    static const char* const kFragments[] = {
        "template", "typename", "<",    ">",  ",",       "=",       "rel_ops::", "rel_o",
        "ps::",     "for_each", "(",    ")",  "class",   "int",     "rel_",      "ops::",
        "for_",     "each",     ":",    "::", "typenam", "templat", "for_eac",   "rel_ops",
        " ",        "\t",       "\n",   "\v", "\f",      "\r",      "\r\n",      "  ",
        "\xc3\xa9", "\x80",     "\xff", "my", "std::",   "v",       "x1",        "_",
    };
    static const char* const kShapes[] = {
        "for_each(int v, c)",
        "for_each (T x , list )",
        "for_each(int , v)",
        "for_each(\n\tint\r\nv,\vw\f)",
        "for_each(a.b(), f)",
        "template <typename T>",
        "template<typename A, typename B = int>",
        "template <class T, int N = 3>",
        "template <>",
        "template <unsigned int N>",
        "template<template<typename> class C>",
        "std::rel_ops::operator!=",
        "for_rel_ops::each(int v, c)",
        "rel_orel_ops::ps::",
        "for_each(for_each v, for_each)",
        "for_each(Tfor_each for_eachv, xfor_each)",
    };
    // Default arguments and what the nested reading of them reacts to:
    // brackets of every kind, comparisons, a ';', an unmatched closer.
    static const char* const kBracketPieces[] = {
        "<",
        ">",
        ">>",
        "> >",
        "(",
        ")",
        "[",
        "]",
        "{",
        "}",
        ";",
        "=",
        ",",
        " = ",
        "X<T>",
        "(N > 2)",
        "sizeof(T) < 4",
        "a[1]",
        "{}",
        "template <class T, class A = ",
        "template<typename K, typename H = typename D<K>::H, typename V = ",
        "template <int N = (3>2), typename U = ",
        "template <typename T, bool B = w < L<T>::d>",
        "template <class T, class C = Q<T> >",
        "template <class K, class D, typename C = std::less<K> >",
        "template <typename T = A<B<C>>, int N = f(a, b)[0]>",
    };
    if (brackets_ && below(3) == 0) {
        text += kBracketPieces[below(sizeof kBracketPieces / sizeof *kBracketPieces)];
        return;
    }
    const std::size_t kind = below(11);
    if (kind == 10) {
        // A word split around a qualifier, whose removal joins it again.
        static const char* const kSplit[] = {"rel_ops::", "for_each", "template", "typename"};
        const std::string word = kSplit[below(4)];
        const std::size_t at = 1 + below(word.size() - 1);
        text += word.substr(0, at);
        if (below(3) == 0)
            add_piece(text);
        else
            text += "rel_ops::";
        text += word.substr(at);
    } else if (kind < 5) {
        text += kFragments[below(sizeof kFragments / sizeof *kFragments)];
    } else if (kind < 8) {
        text += kShapes[below(sizeof kShapes / sizeof *kShapes)];
    } else if (kind < 9) {
        // An identifier run, possibly starting with a digit.
        static const char kIdent[] = "abcxyzABCXYZ0129_";
        for (std::size_t n = 1 + below(6); n > 0; --n)
            text += kIdent[below(sizeof kIdent - 1)];
    } else {
        // Any byte but NUL.
        text += static_cast<char>(1 + below(255));
    }
}

std::string TextGenerator::next(std::size_t max_pieces) {
    std::string text;
    for (std::size_t n = below(max_pieces + 1); n > 0; --n)
        add_piece(text);
    // Sometimes cut a shape short, so that texts end inside one.
    if (!text.empty() && below(4) == 0)
        text.resize(below(text.size() + 1));
    return text;
}
