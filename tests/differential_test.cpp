// The production repairs against the reference model: the same text, the
// same output in the same order, the same result, on thousands of generated
// texts.
#include "patch/find_word.h"
#include "patch/position_tracker.h"
#include "reference/reference.h"
#include "support/differential.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr Repair kRepairs[] = {Repair::templates, Repair::rel_ops, Repair::for_each, Repair::all};

// Runs every repair on `count` texts from `seed`; stops after a few failures.
void compare_generated(std::uint64_t seed, int count, std::size_t max_pieces, long fail_after,
                       bool brackets = false, DefaultReading defaults = DefaultReading::flat) {
    TextGenerator generator(seed, brackets);
    int failures = 0;
    for (int i = 0; i < count && failures < 5; ++i) {
        const std::string text = generator.next(max_pieces);
        for (Repair repair : kRepairs) {
            std::string difference = compare_repairs(repair, text, fail_after, defaults);
            if (!difference.empty()) {
                ADD_FAILURE() << "seed " << seed << ", text " << i << ": " << difference;
                ++failures;
            }
        }
    }
}

TEST(Differential, PositionsAgreeAtEveryByte) {
    TextGenerator generator(1);
    for (int i = 0; i < 2000; ++i) {
        std::string text = generator.next(30);
        // Runs of line ends and tabs at the start are where the rules bite.
        if (i % 3 == 0)
            text = std::string("\r\n\t\n\r\r\t", generator.below(8)) + text;
        const char* begin = text.c_str();
        // Byte by byte, and in steps of up to 40 bytes (the wide path).
        for (std::size_t most_step : {1, 40}) {
            PositionTracker tracker;
            for (std::size_t at = 0; at <= text.size();) {
                ASSERT_EQ(tracker.line(), line_of(begin, begin + at))
                    << printable(text) << " @" << at;
                ASSERT_EQ(tracker.column(begin[at]), column_of(begin, begin + at))
                    << printable(text) << " @" << at;
                std::size_t step = 1 + generator.below(most_step);
                step = std::min(step, text.size() + 1 - at);
                tracker.pass(begin + at, begin + at + step);
                at += step;
            }
        }
    }
}

// The block search against std::string::find, with every word at every
// offset of short texts (block and tail boundaries) and in generated texts.
TEST(Differential, WordSearchAgreesWithPlainSearch) {
    const Word* const words[] = {&kTemplateWord, &kRelOpsWord, &kForEachWord};
    std::vector<std::string> texts;
    for (std::size_t size = 0; size <= 70; ++size) {
        for (const Word* word : words) {
            for (std::size_t at = 0; at + word->length <= size; ++at) {
                std::string text(size, 'p');
                text.replace(at, word->length, word->text);
                texts.push_back(text);
                // A near miss: the probes match, the word does not.
                std::size_t other = 0;
                while (other == word->probe_a || other == word->probe_b)
                    ++other;
                text[at + other] ^= 1;
                texts.push_back(text);
            }
        }
    }
    TextGenerator generator(5);
    for (int i = 0; i < 3000; ++i)
        texts.push_back(generator.next(40));
    for (const std::string& text : texts) {
        const char* begin = text.data();
        const char* end = begin + text.size();
        bool any = false;
        for (const Word* word : words) {
            for (std::size_t from = 0; from <= text.size(); from += 1 + from / 4) {
                const std::size_t expected = text.find(word->text, from);
                const char* found = find_word(begin + from, end, *word);
                ASSERT_EQ(found ? static_cast<std::size_t>(found - begin) : std::string::npos,
                          expected)
                    << word->text << " from " << from << " in " << printable(text);
            }
            any = any || text.find(word->text) != std::string::npos;
        }
        ASSERT_EQ(mentions_any_word(begin, end), any) << printable(text);
    }
}

TEST(Differential, HandPickedTexts) {
    const std::string cases[] = {
        "",
        "rel_orel_orel_ops::ps::ps::x",
        "rel_rel_oprel_ops::s::ops::",
        "rel_ops:rel_ops:::",
        "\trel_o\trel_ops::ps::\r\nrel_orel_ops::ps::",
        "for_each x;\nfor_each(int a, b) 1;\nfor_each(int c, d) 2;",
        "for_each for_each(int a, b) for_each(c d) for_each(int e, f)",
        "for_each(for_each v, for_each) for_each(x y) for_each(int a, b)",
        "for_each(Tfor_each for_eachv, xfor_each)\n\tfor_each(int a, b)",
        "for_rel_ops::each(int v, c) for_each(int w, d)",
        "template <typename T, typename U = for_each(int v, c)> rel_ops::x",
        "template <class T, class A = std::allocator<T> > rel_ops::x for_each(int v, c)",
        "template <int N = ",
        "\n\n\tfor_each(int v, values\r\n",
    };
    for (const std::string& text : cases) {
        for (Repair repair : kRepairs)
            EXPECT_EQ(compare_repairs(repair, text), "");
    }
}

TEST(Differential, ShortGeneratedTexts) {
    compare_generated(20240601, 20000, 24, -1);
}

TEST(Differential, LongGeneratedTexts) {
    compare_generated(7, 100, 600, -1);
}

// Under exhaustion from the first allocation both fail at the first rewrite,
// after the same notices and warnings.
TEST(Differential, FirstAllocationFailing) {
    compare_generated(99, 3000, 24, 0);
}

TEST(Differential, NestedDefaultsHandPicked) {
    const std::string deep = "template <class T = " + std::string(kMostDefaultLevels - 1, '(');
    const std::string deep_end = std::string(kMostDefaultLevels - 1, ')') + ", typename U> x";
    const std::string cases[] = {
        "template <typename T, typename Cleanup = QScopedPointerDeleter<T> > class P;",
        "template <typename T, bool Defined = QMetaTypeId2<T>::Defined> struct M;",
        "template<typename KeyArg, typename MappedArg, typename HashArg = typename "
        "DefaultHash<KeyArg>::Hash,\n        typename KeyTraitsArg = HashTraits<KeyArg>, typename "
        "MappedTraitsArg = HashTraits<MappedArg> > class H;",
        "template <class K, class D, class CMP = std::less<K> > class Map;",
        "template <typename R, typename Reducer = ReduceKernel<ReduceFunctor,\n"
        "                                  ReducedResultType,\n"
        "                                  T> > struct S;",
        "template <typename T, bool B = __w < std::numeric_limits<_UIntType>::digits> x;",
        "template <int N = (3 > 2), typename U = A<sizeof(T) < 4>> y;",
        "template <class A = B<C<D>>, typename E = F<G<H> >, typename I> z;",
        "template <class T = X{1, 2}, typename U = Y[3], typename V = ) > w;",
        "template <class T = X<(a;b)>, typename U> v;",
        "template <class T = X<Y", // ends inside
        "template <class T = X<{>}>, typename U> u;",
        // Read otherwise, then an error read nested: the file is read flat.
        "template <typename T, bool B = (sizeof(T) > 4), bool C = __w < "
        "std::numeric_limits<T>::digits> struct S {};",
        "template <typename T, class A = B<C>, class D = e < f; > x;",
        "template <int N = (3, 4), typename T> a;\ntemplate <class A = X<T; > p;",
        deep + deep_end,             // the deepest nesting read
        deep + "(" + ")" + deep_end, // one level too deep: read flat
        deep + "<" + ">" + deep_end, // '<' inside parentheses opens nothing
    };
    for (const std::string& text : cases) {
        for (Repair repair : kRepairs) {
            EXPECT_EQ(compare_repairs(repair, text, -1, DefaultReading::nested), "");
            EXPECT_EQ(compare_repairs(repair, text, 0, DefaultReading::nested), "");
        }
    }
}

// Generated texts full of brackets, read both ways; the nested reading must
// be exercised: many of them end otherwise than the flat reading.
TEST(Differential, NestedDefaultsOnGeneratedTexts) {
    compare_generated(31, 20000, 24, -1, true, DefaultReading::nested);
    compare_generated(32, 100, 600, -1, true, DefaultReading::nested);
    compare_generated(33, 3000, 24, 0, true, DefaultReading::nested);
    compare_generated(34, 5000, 24, -1, true, DefaultReading::flat);
    TextGenerator generator(35, true);
    int differ = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::string text = generator.next(24);
        const RepairRun flat = run_production(Repair::templates, text);
        const RepairRun nested =
            run_production(Repair::templates, text, -1, DefaultReading::nested);
        differ += flat.transcript != nested.transcript || flat.text != nested.text;
    }
    EXPECT_GT(differ, 200);
}

} // namespace
