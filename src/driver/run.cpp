#include "driver/run.h"

#include "base/console.h"
#include "driver/select.h"

#include <cstdio>

int run_srcmend(int argc, char** argv) {
    return run_srcmend(argc, argv, select_and_patch);
}

int run_srcmend(int argc, char** argv, WalkCallback callback) {
    console_init();
    if (argc != 2) {
        warn("error: not enough arguments. must pass path to qt.\n");
        warn("error: example synopsis: srcmend c:\\qt\\4.3.4\n");
        return -1;
    }
    const char* root = argv[1];
    warn("Your Qt is about to be patched so it could be compiled with MSVC 6.0\n"
         "This may potentionally result in dammage to any of files in specified\n"
         "directory. Make sure you have backup.\n");
    say("are you sure you want to patch files in '%s'? [y/n]\n", root);
    // A redirected stdout holds the question in its buffer; it must be seen
    // before the answer is awaited.
    std::fflush(stderr);
    std::fflush(stdout);

    int answer = std::getchar();
    if (answer >= 'A' && answer <= 'Z')
        answer += 'a' - 'A';
    if (answer != 'y') {
        say("no ... ok, nevermind\n");
        return 0;
    }
    if (!walk_tree(root, callback)) {
        warn("error: error traversing '%s' directory structure\n", root);
        return -1;
    }
    say("\n\nand that's it\n");
    return 0;
}
