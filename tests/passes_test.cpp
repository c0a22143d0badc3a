#include "base/alloc.h"
#include "patch/passes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Pass = bool (*)(SourceText&, bool&);

struct PassCase {
    const char* name;
    std::string in;
    std::string out;      // the text afterwards
    std::string notices;  // stdout
    std::string warnings; // stderr
    bool result = true;
};

struct Outcome {
    std::string text, out, err;
    bool result, modified;
};

Outcome run_pass(Pass pass, const std::string& input) {
    SourceText source(mem_strdup(input.c_str()));
    bool modified = false;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Outcome o;
    o.result = pass(source, modified);
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    o.text = source.text;
    o.modified = modified;
    return o;
}

void check(Pass pass, const PassCase& c) {
    Outcome o = run_pass(pass, c.in);
    EXPECT_EQ(o.out, c.notices) << c.name;
    EXPECT_EQ(o.err, c.warnings) << c.name;
    EXPECT_EQ(o.result, c.result) << c.name;
    if (c.result) {
        EXPECT_EQ(o.text, c.out) << c.name;
        EXPECT_EQ(o.modified, c.out != c.in) << c.name;
    }
}

std::string fix(int line, int column) {
    return "\npatch: template <typename _Ty> fix (ln " + std::to_string(line) + ". col " +
           std::to_string(column) + ")";
}
std::string template_warning(int line, int column) {
    return "\nwarning: do not understand template arg list syntax (ln " + std::to_string(line) +
           ". col " + std::to_string(column) + ")\n";
}

TEST(TemplatePass, Table) {
    const PassCase cases[] = {
        {"single parameter", "template <typename T> f();", "template <class    T> f();", fix(1, 12),
         ""},
        {"two parameters, one defaulted", "template<typename A, typename B = int> struct S;",
         "template<class    A, class    B = int> struct S;", fix(1, 11) + fix(1, 23), ""},
        {"complicated default", "template <class T, class A = std::allocator<T> > class V;", "", "",
         "\nerror: complicated template syntax (ln 1. col 45)\n", false},
        {"empty list", "template <> void f<int>();", "template <> void f<int>();", "", ""},
        {"unsigned int N", "template <unsigned int N> struct A;",
         "template <unsigned int N> struct A;", "", template_warning(1, 25)},
        {"template template parameter",
         "template <template <typename> class C, typename T> struct W;",
         "template <template <typename> class C, typename T> struct W;", "",
         template_warning(1, 21)},
        {"ends inside a default", "template <int N = ", "", "",
         "\nerror: sick template syntax (ln 1. col 20)\n", false},
        {"inside comments and strings", "// template <typename T>\n\"template<typename U>\"",
         "// template <class    T>\n\"template<class    U>\"", fix(1, 15) + fix(2, 12), ""},
        {"explicit instantiation", "template class V<int>;", "template class V<int>;", "", ""},
        {"ends after the bracket", "template <", "template <", "", template_warning(1, 12)},
        {"ends after a name", "template <class T", "template <class T", "",
         template_warning(1, 19)},
        {"longer word", "template <typenames T>", "template <class   s T>", fix(1, 12),
         template_warning(1, 22)},
        {"brackets not tracked in defaults",
         "template <int N = (3>2)> x; template <int M = , "
         "typename Q => y;",
         "template <int N = (3>2)> x; template <int M = , class    Q => y;", fix(1, 50), ""},
        {"keyword inside a default stays", "template <class T = typename X::y> z;",
         "template <class T = typename X::y> z;", "", ""},
        {"CRLF and tabs", "a\r\n\ttemplate\r\n<\ttypename T>", "a\r\n\ttemplate\r\n<\tclass    T>",
         fix(3, 6), ""},
        {"word inside an identifier", "mytemplate<typename T>", "mytemplate<class    T>",
         fix(1, 13), ""},
    };
    for (const PassCase& c : cases)
        check(fix_template_params, c);
}

std::string complicated(int line, int column) {
    return "\nerror: complicated template syntax (ln " + std::to_string(line) + ". col " +
           std::to_string(column) + ")\n";
}
std::string sick(int line, int column) {
    return "\nerror: sick template syntax (ln " + std::to_string(line) + ". col " +
           std::to_string(column) + ")\n";
}

// One list read flat and read nested (--nested-defaults): the text after
// each, the notices, the warnings or error, the result.
TEST(TemplatePass, DefaultArgumentsReadFlatAndNested) {
    struct Reading {
        std::string out, notices, warnings;
        bool result = true;
    };
    const struct {
        const char* name;
        std::string in;
        Reading flat, nested;
    } cases[] = {
        {"QScopedPointer",
         "template <typename T, typename Cleanup = QScopedPointerDeleter<T> > class "
         "QScopedPointer;",
         {"", fix(1, 12) + fix(1, 24), complicated(1, 64), false},
         {"template <class    T, class    Cleanup = QScopedPointerDeleter<T> > class "
          "QScopedPointer;",
          fix(1, 12) + fix(1, 24), ""}},
        {"QMetaTypeId, a qualified name after the brackets",
         "template <typename T, bool Defined = QMetaTypeId2<T>::Defined> struct QMetaTypeId;",
         {"", fix(1, 12), complicated(1, 51), false},
         {"template <class    T, bool Defined = QMetaTypeId2<T>::Defined> struct QMetaTypeId;",
          fix(1, 12), ""}},
        {"hash traits over two lines, typename inside a default stays",
         "template<typename KeyArg, typename MappedArg, typename HashArg = typename "
         "DefaultHash<KeyArg>::Hash,\n        typename KeyTraitsArg = HashTraits<KeyArg>, typename "
         "MappedTraitsArg = HashTraits<MappedArg> >\nclass HashMap;",
         {"", fix(1, 11) + fix(1, 28) + fix(1, 48), complicated(1, 87), false},
         {"template<class    KeyArg, class    MappedArg, class    HashArg = typename "
          "DefaultHash<KeyArg>::Hash,\n        class    KeyTraitsArg = HashTraits<KeyArg>, class   "
          " MappedTraitsArg = HashTraits<MappedArg> >\nclass HashMap;",
          fix(1, 11) + fix(1, 28) + fix(1, 48) + fix(2, 10) + fix(2, 54), ""}},
        {"std::less, and the list after it",
         "template <class K, class D, class CMP = std::less<K> > class Map;\ntemplate <typename T> "
         "f();",
         {"", "", complicated(1, 51), false},
         {"template <class K, class D, class CMP = std::less<K> > class Map;\ntemplate <class    "
          "T> f();",
          fix(2, 12), ""}},
        {"a default argument over several lines",
         "template <typename ReduceFunctor, typename ReducedResultType,\n          typename "
         "Reducer = ReduceKernel<ReduceFunctor,\n                                          "
         "ReducedResultType,\n                                          T> >\nclass "
         "MappedReducedKernel;",
         {"", fix(1, 12) + fix(1, 36) + fix(2, 12), complicated(2, 43), false},
         {"template <class    ReduceFunctor, class    ReducedResultType,\n          class    "
          "Reducer = ReduceKernel<ReduceFunctor,\n                                          "
          "ReducedResultType,\n                                          T> >\nclass "
          "MappedReducedKernel;",
          fix(1, 12) + fix(1, 36) + fix(2, 12), ""}},
        {"(N > 2) inside parentheses",
         "template <int N, bool B = (N > 2), typename T = int> struct S;",
         {"template <int N, bool B = (N > 2), typename T = int> struct S;", "", ""},
         {"template <int N, bool B = (N > 2), class    T = int> struct S;", fix(1, 37), ""}},
        {"sizeof(T) < 4 inside parentheses",
         "template <typename T, bool Small = (sizeof(T) < 4), typename U = T> struct Q;",
         {"", fix(1, 12), complicated(1, 48), false},
         {"template <class    T, bool Small = (sizeof(T) < 4), class    U = T> struct Q;",
          fix(1, 12) + fix(1, 54), ""}},
        {"A<B<C> > and A<B<C>>",
         "template <typename T = A<B<C> >, typename U = A<B<C>>> struct R;",
         {"", fix(1, 12), complicated(1, 26), false},
         {"template <class    T = A<B<C> >, class    U = A<B<C>>> struct R;",
          fix(1, 12) + fix(1, 35), ""}},
        {"{} with a comma inside",
         "template <typename T, class A = X{1, 2}, typename U> struct W;",
         {"template <class    T, class A = X{1, 2}, typename U> struct W;", fix(1, 12),
          template_warning(1, 40)},
         {"template <class    T, class A = X{1, 2}, class    U> struct W;", fix(1, 12) + fix(1, 43),
          ""}},
        {"[] with a comparison inside",
         "template <int N = sizes[2 > 1], typename U> struct V;",
         {"template <int N = sizes[2 > 1], typename U> struct V;", "", ""},
         {"template <int N = sizes[2 > 1], class    U> struct V;", fix(1, 34), ""}},
        {"a comparison outside brackets",
         "template <typename T, bool B = __w < std::numeric_limits<_UIntType>::digits> struct E;",
         {"", fix(1, 12), complicated(1, 37), false},
         {"", fix(1, 12), complicated(1, 37), false}},
        {"a closer that matches nothing",
         "template <class T = X), typename U> f();",
         {"template <class T = X), class    U> f();", fix(1, 26), ""},
         {"template <class T = X), class    U> f();", fix(1, 26), ""}},
        {"brackets that do not match",
         "template <class T = X<(>), typename U> h();",
         {"", "", complicated(1, 23), false},
         {"", "", complicated(1, 23), false}},
        {"a ';' inside parentheses",
         "template <class T = (a; b), typename U> m;",
         {"template <class T = (a; b), class    U> m;", fix(1, 30), ""},
         {"template <class T = (a; b), class    U> m;", fix(1, 30), ""}},
        {"a ';' inside angle brackets",
         "template <class T = X<Y; >, typename U> k;",
         {"", "", complicated(1, 23), false},
         {"", "", complicated(1, 23), false}},
        {"ends inside angle brackets",
         "template <class T = X<Y<Z>",
         {"", "", complicated(1, 23), false},
         {"", "", complicated(1, 23), false}},
        {"ends inside parentheses after a comma",
         "template <class T = (1, 2",
         {"template <class T = (1, 2", "", template_warning(1, 27)},
         {"template <class T = (1, 2", "", template_warning(1, 27)}},
        {"ends inside parentheses",
         "template <class T = (1",
         {"", "", sick(1, 24), false},
         {"", "", sick(1, 24), false}},
        {"each default argument by its own reading where the file reads nested to its end",
         "template <class A = X<int>, class B = (a; b), typename C> n;",
         {"", "", complicated(1, 23), false},
         {"template <class A = X<int>, class B = (a; b), class    C> n;", fix(1, 48), ""}},
        // Where the nested reading would end the file in an error, the whole
        // file is read flat: no error, and no position, that the run without
        // the option would not give.
        {"a later default that fails nested: the flat reading's error",
         "template <class A = X<int>, class B = Y<Z; > n;",
         {"", "", complicated(1, 23), false},
         {"", "", complicated(1, 23), false}},
        {"an earlier default read otherwise, then a ';': no error",
         "template <int N = (3>2), class A = X<T; > p;",
         {"template <int N = (3>2), class A = X<T; > p;", "", ""},
         {"template <int N = (3>2), class A = X<T; > p;", "", ""}},
        {"a comparison after a default read otherwise: no error",
         "template <typename T, bool B = (sizeof(T) > 4), bool C = __w < "
         "std::numeric_limits<T>::digits> struct S {};",
         {"template <class    T, bool B = (sizeof(T) > 4), bool C = __w < "
          "std::numeric_limits<T>::digits> struct S {};",
          fix(1, 12), ""},
         {"template <class    T, bool B = (sizeof(T) > 4), bool C = __w < "
          "std::numeric_limits<T>::digits> struct S {};",
          fix(1, 12), ""}},
        {"a comparison after a default read otherwise: the flat reading's position",
         "template <typename T, class A = B<C>, class D = e < f; > x;",
         {"", fix(1, 12), complicated(1, 35), false},
         {"", fix(1, 12), complicated(1, 35), false}},
        {"a later list that fails nested: the earlier one read flat too",
         "template <int N = (3, 4), typename T> a;\ntemplate <class A = X<T; > p;",
         {"", "", template_warning(1, 25) + complicated(2, 23), false},
         {"", "", template_warning(1, 25) + complicated(2, 23), false}},
    };
    const Pass nested = [](SourceText& source, bool& modified) {
        return fix_template_params(source, modified, nullptr, DefaultReading::nested);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        check(fix_template_params,
              {"flat", c.in, c.flat.out, c.flat.notices, c.flat.warnings, c.flat.result});
        check(nested,
              {"nested", c.in, c.nested.out, c.nested.notices, c.nested.warnings, c.nested.result});
    }
}

std::string removal(int line, int column) {
    return "\npatch: removing 'rel_ops::' (ln " + std::to_string(line) + ", col " +
           std::to_string(column) + ")";
}

TEST(RelOpsPass, Table) {
    const PassCase cases[] = {
        {"keeps std::", "a != std::rel_ops::operator!=(x, y)", "a != std::operator!=(x, y)",
         removal(1, 12), ""},
        {"using directive untouched", "using namespace std::rel_ops;",
         "using namespace std::rel_ops;", "", ""},
        {"two in a row", "x rel_ops::rel_ops::y", "x y", removal(1, 4) + removal(1, 4), ""},
        {"joined by a removal", "rel_orel_ops::ps::x", "x", removal(1, 7) + removal(1, 2), ""},
        {"columns after earlier removals", "rel_ops::a rel_ops::b\nrel_ops::c", "a b\nc",
         removal(1, 2) + removal(1, 4) + removal(2, 2), ""},
        {"everything removed", "rel_ops::", "", removal(1, 2), ""},
    };
    for (const PassCase& c : cases)
        check(remove_rel_ops, c);
}

std::string loop_fix(int line, int column) {
    return "\npatch: for_each fix (ln " + std::to_string(line) + ". col " + std::to_string(column) +
           ")";
}
std::string loop_warning(int line, int column) {
    return "\nwarning: do not understand for_each syntax (ln " + std::to_string(line) + ". col " +
           std::to_string(column) + ")\n";
}

// What a supported loop header becomes.
std::string loop(int line, int column, const std::string& type, const std::string& variable,
                 const std::string& container) {
    std::string at = std::to_string(line) + "_" + std::to_string(column);
    std::string counter = "_patch_" + at + "_counter_";
    std::string once = "_patch_" + at + "_once_";
    return "for(unsigned int " + counter + " = 0, " + once + " = 1; " + counter + " < " +
           container + ".size(); ++ " + counter + ", " + once + " = 1)for(" + type + " " +
           variable + " = " + container + "[" + counter + "]; " + once + "; " + once + " = 0)";
}

TEST(ForEachPass, Table) {
    const std::string eleven_lines(11, '\n');
    const PassCase cases[] = {
        {"the line-12 example", eleven_lines + "for_each(int v, values) sum += v;",
         eleven_lines +
             "for(unsigned int _patch_12_2_counter_ = 0, _patch_12_2_once_ = 1; "
             "_patch_12_2_counter_ < values.size(); ++ _patch_12_2_counter_, _patch_12_2_once_ = "
             "1)for(int v = values[_patch_12_2_counter_]; _patch_12_2_once_; _patch_12_2_once_ = "
             "0) sum += v;",
         loop_fix(12, 2), ""},
        {"whitespace and line feeds dropped", "for_each (\n int  v ,\n values )\n  f(v);",
         loop(1, 2, "int", "v", "values") + "\n  f(v);", loop_fix(1, 2), ""},
        {"algorithm call", "for_each(v.begin(), v.end(), f);", "for_each(v.begin(), v.end(), f);",
         "", loop_warning(1, 12)},
        {"const reference type", "for_each(const QString & s, list)",
         "for_each(const QString & s, list)", "", loop_warning(1, 25)},
        {"no parenthesis", "for_each  x", "for_each  x", "", loop_warning(1, 12)},
        {"empty variable", "for_each(int , v)", loop(1, 2, "int", "", "v"), loop_fix(1, 2), ""},
        {"inside a longer word", "my_for_each(int i, v)", "my_" + loop(1, 5, "int", "i", "v"),
         loop_fix(1, 5), ""},
        {"earlier warning repeated after each rewrite",
         "for_each x;\nfor_each(int a, b) 1;\nfor_each(int c, d) 2;",
         "for_each x;\n" + loop(2, 2, "int", "a", "b") + " 1;\n" + loop(3, 2, "int", "c", "d") +
             " 2;",
         loop_fix(2, 2) + loop_fix(3, 2),
         loop_warning(1, 11) + loop_warning(1, 11) + loop_warning(1, 11)},
        {"unclosed at the end", "for_each(int v, values", "for_each(int v, values", "",
         loop_warning(1, 24)},
        {"nested", "for_each(for_each(int v, c))", "for_each(for_each(int v, c))", "",
         loop_warning(1, 19)},
    };
    for (const PassCase& c : cases)
        check(rewrite_for_each, c);
}

TEST(ForEachPass, OutOfMemoryIsAnError) {
    SourceText source(mem_strdup("for_each(int v, values) x;"));
    bool modified = false;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    mem_fail_after(0);
    bool result = rewrite_for_each(source, modified);
    mem_fail_after(-1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), loop_fix(1, 2));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: not enough memory\n");
    EXPECT_FALSE(result);
}

// The new text first asks for generous room; when that cannot be had, the
// room it needs is enough.
TEST(ForEachPass, GenerousRoomRefusedTakesTheRoomNeeded) {
    SourceText source(mem_strdup("for_each(int v, values) x;"));
    bool modified = false;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    mem_fail_once_after(0);
    bool result = rewrite_for_each(source, modified);
    mem_fail_after(-1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), loop_fix(1, 2));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(result);
    EXPECT_EQ(source.text, loop(1, 2, "int", "v", "values") + " x;");
}

// An allocator near its limit refuses the generous room but still has some:
// the new text then grows by smaller steps, never by the exact size, which
// would copy the whole text at every loop. The allocations stay a few per
// doubling of the text, however many loops it holds.
TEST(ForEachPass, RefusedGenerousRoomStillGrowsGeometrically) {
    for (const int loops : {1000, 10000, 40000}) {
        SCOPED_TRACE(std::to_string(loops) + " loops");
        std::string text, expected;
        for (int line = 1; line <= loops; ++line) {
            text += "for_each(int v, c) x;\n";
            expected += loop(line, 2, "int", "v", "c") + " x;\n";
        }
        SourceText source(mem_strdup(text.c_str()));
        bool modified = false;
        testing::internal::CaptureStdout();
        // Room for the new text and a little more, not for twice as much.
        mem_fail_after(-1);
        mem_refuse_above(expected.size() + expected.size() / 6);
        const bool result = rewrite_for_each(source, modified);
        const long allocations = mem_alloc_calls();
        mem_refuse_above(static_cast<std::size_t>(-1));
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(result);
        EXPECT_EQ(source.text, expected);
        EXPECT_LE(allocations, 20);
    }
}

} // namespace
