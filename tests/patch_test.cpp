#include "base/alloc.h"
#include "patch/passes.h"
#include "reference/reference.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(Positions, LineAndColumnTable) {
    struct Case {
        std::string text;
        std::size_t pos;
        int line, column;
    } cases[] = {
        {"ab\ncd", 3, 2, 2},                    // c
        {"ab\ncd", 4, 2, 3},                    // d
        {"\tx", 1, 1, 6},                       // after a tab
        {"\tx", 0, 1, 5},                       // the tab itself, at the start
        {"ab\r\nc", 2, 1, 3},                   // a CR is reported on the byte before it
        {"ab\r\nc", 4, 2, 2},  {"ab", 0, 1, 2}, // the start
        {"ab", 2, 1, 4},                        // the terminating zero byte
        {"ab\n\nc", 3, 2, 3},                   // the second LF steps back over both
        {"a\rb\rc", 4, 1, 2},                   // lone CRs: the line stays, the column restarts
        {"a\rb\rc", 2, 1, 2},  {"\n", 0, 1, 2}, // the byte at the start is never stepped over
        {"ab\tc", 3, 1, 6},                     // a tab after two bytes goes to 4
        {"abcd\te", 5, 1, 10},                  // a tab at width 4 goes to 8
    };
    for (const Case& c : cases) {
        const char* begin = c.text.c_str();
        EXPECT_EQ(line_of(begin, begin + c.pos), c.line) << c.text << " @" << c.pos;
        EXPECT_EQ(column_of(begin, begin + c.pos), c.column) << c.text << " @" << c.pos;
    }
    const char* text = "abc";
    EXPECT_EQ(line_of(text, nullptr), 0);
    EXPECT_EQ(column_of(text, nullptr), 0);
    EXPECT_EQ(line_of(text + 1, text), 0);
    EXPECT_EQ(column_of(text + 1, text), 0);
}

TEST(ProgressSize, UnitsAndBoundaries) {
    struct Case {
        std::uint64_t length;
        const char* shown;
    } cases[] = {
        {0, "0.00 B"},
        {1000, "1000.00 B"},
        {1001, "0.98 kB"},
        {20000, "19.53 kB"},
        {1024000, "1000.00 kB"},
        {1048576, "1.00 MB"},
        {1048576001ULL, "1000.00 MB"},
        {2000000000ULL, "1907.35 MB"},
        {5000000000ULL, "4768.37 MB"}, // 64-bit sizes
    };
    for (const Case& c : cases) {
        ShownSize size = shown_size(c.length);
        char text[64];
        std::snprintf(text, sizeof text, "%.2f %sB", size.value, size.unit);
        EXPECT_STREQ(text, c.shown) << c.length;
    }
}

TEST(FormatAlloc, ExactFitsAndGrowth) {
    char* copy = format_alloc("no conversions");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "no conversions");
    mem_free(copy);

    std::string big(100000, 'z');
    char* grown = format_alloc("<%s|%d>", big.c_str(), 42);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(std::string(grown), "<" + big + "|42>");
    mem_free(grown);

    mem_fail_after(0);
    EXPECT_EQ(format_alloc("x"), nullptr);
    mem_fail_after(-1);
}

} // namespace
