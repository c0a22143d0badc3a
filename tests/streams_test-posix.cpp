// A standard descriptor the run was started without: the files the run
// opens take the lowest free descriptors, so without the null device in its
// place one of them becomes the console's stdout or stderr.
#include "e2e.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

namespace {

// 3200 files in four folders, each with many repairs and warnings, so that
// the console's buffers are written out often while files are open.
TEST(ClosedStreams, NoFileTakesTheirPlace) {
    std::string text, repaired;
    for (int line = 0; line < 40; ++line) {
        text += "x = std::rel_ops::a;\n";
        repaired += "x = std::a;\n";
    }
    for (int line = 0; line < 10; ++line) {
        text += "for_each(Point<T> p, points)\n";
        repaired += "for_each(Point<T> p, points)\n";
    }
    std::map<std::string, std::string> files, as_repaired;
    for (int folder = 0; folder < 4; ++folder) {
        for (int i = 0; i < 800; ++i) {
            std::ostringstream name;
            name << "d" << folder << "/f" << std::setw(3) << std::setfill('0') << i << ".h";
            files[name.str()] = text;
            as_repaired[name.str()] = repaired;
        }
    }
    struct Case {
        const char* what;
        bool bare; // answered y; otherwise -y -j 4
        Plumbing in, out, err;
    } cases[] = {
        {"-y -j 4, stdout closed", false, Plumbing::file, Plumbing::closed, Plumbing::file},
        {"-y -j 4, stderr closed", false, Plumbing::file, Plumbing::file, Plumbing::closed},
        {"-y -j 4, stdout and stderr closed", false, Plumbing::file, Plumbing::closed,
         Plumbing::closed},
        {"-y -j 4, all three closed", false, Plumbing::closed, Plumbing::closed, Plumbing::closed},
        {"bare, stdout closed", true, Plumbing::file, Plumbing::closed, Plumbing::file},
        {"bare, stdout and stderr closed", true, Plumbing::file, Plumbing::closed,
         Plumbing::closed},
    };
    Scratch scratch;
    QuickFolder quick(scratch.path("mnt"), 128);
    const std::string root = quick.root() + "/t";
    auto fresh_tree = [&] {
        remove_tree(root);
        for (int folder = 0; folder < 4; ++folder)
            make_dirs(root + "/d" + std::to_string(folder));
        for (const auto& [name, bytes] : files)
            write_file(root + "/" + name, bytes);
    };
    auto args = [&](bool bare) {
        return bare ? std::vector<std::string>{root}
                    : std::vector<std::string>{"-y", "-j", "4", root};
    };
    // Each form with every stream open: what the open ones must get.
    std::map<bool, Ran> open;
    for (const bool bare : {false, true}) {
        fresh_tree();
        open[bare] = run(args(bare), answering("y"));
        ASSERT_EQ(open[bare].status, 0) << open[bare].err;
        ASSERT_EQ(snapshot(root), as_repaired);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_tree();
        RunOptions options = answering("y");
        options.in = c.in;
        options.out = c.out;
        options.err = c.err;
        const Ran closed = run(args(c.bare), options);
        EXPECT_TRUE(ran_as(closed,
                           {0, c.out == Plumbing::closed ? "" : open[c.bare].out,
                            c.err == Plumbing::closed ? "" : open[c.bare].err},
                           root, as_repaired));
    }
}

} // namespace
