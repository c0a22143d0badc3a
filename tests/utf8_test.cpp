// The exact conversion between UTF-8 and UTF-16 that Windows names go through.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string to16(const std::string& text) {
    std::size_t units = utf16_length(text.c_str());
    if (units == kNotText)
        return u"<not text>";
    std::u16string out(units + 1, u'\0');
    utf8_to_utf16(text.c_str(), out.data());
    out.resize(units);
    return out;
}

std::string to8(const std::u16string& text) {
    std::string out(utf8_length(text.data(), text.size()) + 1, '\0');
    utf16_to_utf8(text.data(), text.size(), out.data());
    out.pop_back();
    return out;
}

// Each way and back: ASCII, two-, three- and four-byte characters, and the
// lone surrogates a Windows name may hold, which keep a form of their own.
TEST(Utf8, EveryNameConvertsBothWaysExactly) {
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"a.h", u"a.h"},
        {"\xc4\x81.h", u"\u0101.h"},
        {"..\xef\xbc\xbc..", u"..\uff3c.."},
        {"\xf0\x9f\x98\x80", u"\U0001f600"},
        {"\xed\xa0\x80x", std::u16string{0xd800, u'x'}},
        {"x\xed\xbf\xbf", std::u16string{u'x', 0xdfff}},
        {"\xed\xb0\x80\xed\xa0\x80", std::u16string{0xdc00, 0xd800}}, // low, then high: no pair
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(to8(c.utf16), c.utf8) << c.utf8;
    }
}

// Bytes that are no text are refused, never read as something near them.
TEST(Utf8, IllFormedBytesAreRefused) {
    for (const char* bad : {
             "\x80",                     // a continuation alone
             "a\xc4",                    // cut short
             "\xc0\xaf",                 // '/' in two bytes
             "\xe0\x80\xaf",             // '/' in three bytes
             "\xc1\x9c",                 // '\' in two bytes
             "\xf4\x90\x80\x80",         // beyond U+10FFFF
             "\xf8\x88\x80\x80\x80",     // five bytes
             "\xed\xa0\x80\xed\xb0\x80", // a pair as two halves: not the form made here
         }) {
        EXPECT_EQ(utf16_length(bad), kNotText) << bad;
    }
}

} // namespace
