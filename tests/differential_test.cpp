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
void compare_generated(std::uint64_t seed, int count, std::size_t max_pieces, long fail_after) {
    TextGenerator generator(seed);
    int failures = 0;
    for (int i = 0; i < count && failures < 5; ++i) {
        const std::string text = generator.next(max_pieces);
        for (Repair repair : kRepairs) {
            std::string difference = compare_repairs(repair, text, fail_after);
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

} // namespace
