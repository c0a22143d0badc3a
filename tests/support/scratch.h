// Test support: scratch trees on disk and runs of the real binary.
#pragma once

#include <map>
#include <string>
#include <vector>

// A fresh folder that is removed (with everything in it) when the test ends.
class Scratch {
  public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }

    // Writes a file, creating the directories above it.
    void write(const std::string& relative, const std::string& bytes) const;
    void mkdir(const std::string& relative) const;

  private:
    std::string root_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
void make_dirs(const std::string& path);
void remove_tree(const std::string& path);

// Every regular file below `root` (links not followed), by relative path.
std::map<std::string, std::string> snapshot(const std::string& root);
// The tree as text, to show what was there when a check fails.
std::string describe_tree(const std::string& root);

struct RunResult {
    std::string out;
    std::string err;
    int status = -1; // the exit status as a shell sees it; -1 when killed
};

struct RunOptions {
    std::string input;            // what stdin holds
    bool as_nobody = false;       // drop privileges before exec
    std::string cwd;              // empty: the scratch folder's parent is irrelevant
    long file_size_limit = -1;    // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
    std::string binary;           // empty: the srcmend binary under test
    long stack_limit = -1;        // RLIMIT_STACK in bytes
};

inline RunOptions answering(std::string input) {
    RunOptions options;
    options.input = std::move(input);
    return options;
}

// Runs the srcmend binary under test with the given arguments.
RunResult run_tool(const std::vector<std::string>& args, const RunOptions& options = {});

// The exact texts the tool prints around a run.
extern const char kBanner[];
std::string question(const std::string& root);
std::string progress(const std::string& path, const std::string& size);

bool running_as_root();
