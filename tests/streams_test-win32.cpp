// A standard handle the run was started without (null, as a parent that
// gives none leaves it): the C library keeps the descriptor without a
// handle, and the console drops what would go to it, as the null device
// would, instead of telling it as lost output.
#include "e2e.h"

#include <gtest/gtest.h>

namespace {

TEST(ClosedStreams, MissingHandlesAreTheNullDevice) {
    const std::string text = "x = std::rel_ops::a;\nfor_each(Point<T> p, points)\n";
    const std::string repaired = "x = std::a;\nfor_each(Point<T> p, points)\n";
    struct Case {
        const char* what;
        bool bare; // answered y; otherwise -y
        Plumbing in, out, err;
    } cases[] = {
        {"-y, no stdout", false, Plumbing::file, Plumbing::closed, Plumbing::file},
        {"-y, no stderr", false, Plumbing::file, Plumbing::file, Plumbing::closed},
        {"-y, none of the three", false, Plumbing::closed, Plumbing::closed, Plumbing::closed},
        {"bare, no stdout", true, Plumbing::file, Plumbing::closed, Plumbing::file},
        {"bare, no stdin", true, Plumbing::closed, Plumbing::file, Plumbing::file},
    };
    Scratch scratch;
    const std::string root = scratch.path("t");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> args =
            c.bare ? std::vector<std::string>{root} : std::vector<std::string>{"-y", root};
        remove_tree(root);
        scratch.write("t/a.h", text);
        scratch.write("t/b.h", text);
        const Ran open = run(args, answering("y"));
        ASSERT_EQ(open.status, 0) << open.err;

        remove_tree(root);
        scratch.write("t/a.h", text);
        scratch.write("t/b.h", text);
        RunOptions options = answering("y");
        options.in = c.in;
        options.out = c.out;
        options.err = c.err;
        const Ran missing = run(args, options);
        // Without stdin the answer is the end of input: nothing is changed,
        // and the refusal is printed.
        const bool refused = c.bare && c.in == Plumbing::closed;
        const std::string out = refused ? question(root) + expect::kRefusal : open.out;
        const std::string err = refused ? kBanner : open.err;
        EXPECT_TRUE(ran_as(
            missing,
            {0, c.out == Plumbing::closed ? "" : out, c.err == Plumbing::closed ? "" : err}, root,
            refused ? std::map<std::string, std::string>{{"a.h", text}, {"b.h", text}}
                    : std::map<std::string, std::string>{{"a.h", repaired}, {"b.h", repaired}}));
    }
}

} // namespace
