#include "driver/select.h"

#include <gtest/gtest.h>

namespace {

TEST(Selection, ExtensionAfterTheLastDotOfTheWholePath) {
    struct Case {
        const char* path;
        bool selected;
    } cases[] = {
        {"c:\\qt\\4.3.4\\src\\makefile", false}, // the dot of the version directory
        {"src/4.3.4/makefile", false},
        {"a/b.H", true},
        {"a/b.Cpp", true},
        {"a/b.MOC", true},
        {"a/.h", true},
        {"a/b.h.orig", false},
        {"a/b.txt", false},
        {"noext", false},
        {"x.c", true},
        {"x.hpp", true},
        {"x.hxx", true},
        {"x.cxx", true},
        {"x.inl", true},
        {"x.cc", true},
        {"x.hh", false},
        {"x.", false},
        {"x.cppx", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_source_path(c.path), c.selected) << c.path;
}

} // namespace
