// Test support: scratch trees on disk and runs of the real binary. The same
// tests run on POSIX and on Windows (under Wine in the cross build); this is
// where the two legitimately differ, so the tests themselves need not:
//
// - Separator: the tool joins a directory and a name with kDirSep ('/' on
//   POSIX, '\\' on Windows); Scratch::path() writes paths the same way.
// - Listing order: POSIX is listed in byte order of the names; Windows in the
//   filesystem's own order (NTFS and Wine sort ignoring case, FAT keeps the
//   order of creation). A test that depends on the order names its entries so
//   that all of these agree (no two names differing only in case, no '_' or
//   other punctuation where letters are compared) and creates them in that
//   order.
// - Text mode: the Windows C library writes "\n" to stdout and stderr as
//   "\r\n". run_tool undoes exactly that (each "\r\n" that a "\n" became), so
//   expected outputs are written once, with "\n"; a bare "\n" in a Windows
//   run shows as a mismatch.
// - Exit status: the tool's -1 is 255 to a POSIX shell and 0xFFFFFFFF on
//   Windows; run_tool reports both as 255.
#pragma once

#include "support/messages.h"

#include <map>
#include <string>
#include <vector>

extern const char kDirSep;

// A fresh folder that is removed (with everything in it) when the test ends.
// On POSIX it is made below $TMPDIR; on Windows below
// %SRCMEND_TEST_TMPDIR% or else the user's temporary folder.
class Scratch {
  public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::string& root() const { return root_; }
    // `relative` uses '/'; the result uses the platform's separator.
    std::string path(const std::string& relative) const;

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
// `path` in the form the platform takes as it is: Windows otherwise drops
// trailing dots and spaces from a name (so "..." would name its folder).
std::string verbatim(const std::string& path);
// The names in a directory, sorted; empty when it cannot be listed.
std::vector<std::string> list_names(const std::string& directory);

// Makes `link` a symbolic link to `target`, which is taken as written
// (relative to the link's folder, or absolute). False only where the
// platform cannot: Windows without the privilege to make links. Under Wine,
// whose own call does nothing, the build machine's ln makes the link.
bool make_link(const std::string& target, const std::string& link);

// Identity and change times of a file: equal before and after only when
// the file was not replaced, written or changed in any way.
std::string file_fingerprint(const std::string& path);
// False under Wine, which reports the last-write time as a file's creation
// time.
bool creation_time_is_real();
// Sets the last-write and last-access times, in seconds since 1970 (UTC).
void set_file_times(const std::string& path, long long seconds);
// Gives a file metadata that a rewrite must keep (POSIX: mode 0640;
// Windows: hidden and system attributes) and returns it as text; the same
// text as kept_metadata() returns while it is kept.
std::string give_unusual_metadata(const std::string& path);
std::string kept_metadata(const std::string& path);

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;          // the exit status as a shell sees it; -1 when killed
    long peak_memory_kib = 0; // POSIX: the run's peak resident memory
};

// Where a standard stream of a run goes instead of the file its output is
// read back from (stdin: the file that holds `input`).
enum class Plumbing {
    file,
    closed,      // POSIX: the descriptor is closed; Windows: no handle (null)
    full,        // POSIX only: /dev/full, where every write fails (ENOSPC)
    read_only,   // open for reading only, so that every write fails
    broken_pipe, // a pipe nobody reads any more (SIGPIPE ignored on POSIX)
};
const char* plumbing_name(Plumbing plumbing);
// Whether run_tool can set `plumbing` up on this platform.
bool can_plumb(Plumbing plumbing);

struct RunOptions {
    std::string input;  // what stdin holds
    std::string cwd;    // empty: the scratch folder's parent is irrelevant
    std::string binary; // empty: the srcmend binary under test
    // POSIX only:
    bool as_nobody = false;        // drop privileges before exec
    long file_size_limit = -1;     // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
    long stack_limit = -1;         // RLIMIT_STACK in bytes
    long open_files_limit = -1;    // RLIMIT_NOFILE
    long address_space_limit = -1; // RLIMIT_AS in bytes
    // stdin takes `file` and `closed` only.
    Plumbing in = Plumbing::file;
    Plumbing out = Plumbing::file;
    Plumbing err = Plumbing::file;
};

// True in a build with a sanitizer, whose runtime reserves far more
// address space than any limit a test sets, and whose peak memory says
// nothing of the program's.
bool built_with_sanitizer();
// True where a sanitizer's checks open descriptors of their own (UBSan
// tests memory through a pipe), so that a descriptor limit fails them.
bool sanitizer_opens_files();

inline RunOptions answering(std::string input) {
    RunOptions options;
    options.input = std::move(input);
    return options;
}

// Runs the srcmend binary under test with the given arguments.
RunResult run_tool(const std::vector<std::string>& args, const RunOptions& options = {});

// The binary under test started with stdin from `input_path` and its output
// thrown away, for a test that ends it at a moment of its choosing.
class ToolRun {
  public:
    ToolRun(const std::vector<std::string>& args, const std::string& input_path);
    ~ToolRun(); // kills a run still going, and waits for it
    ToolRun(const ToolRun&) = delete;
    ToolRun& operator=(const ToolRun&) = delete;

    // Ends the process at once, with no chance to clean up (SIGKILL,
    // TerminateProcess).
    void kill();
    // Waits for the end: true when kill() ended it; otherwise `status` gets
    // the exit status as run_tool reports it.
    bool wait(int* status);

  private:
    long long process_ = -1; // the pid, or the process handle
    bool waited_ = false;
};

// A folder for trees that are rebuilt many times: a tmpfs of `megabytes`
// where one can be mounted (POSIX, as root), a plain folder otherwise.
class QuickFolder {
  public:
    QuickFolder(const std::string& path, int megabytes);
    ~QuickFolder();
    QuickFolder(const QuickFolder&) = delete;
    QuickFolder& operator=(const QuickFolder&) = delete;
    const std::string& root() const { return root_; }

  private:
    std::string root_;
    bool mounted_ = false;
};

// The texts around a run, used by nearly every suite.
using expect::failure;
using expect::kBanner;
using expect::kClosing;
using expect::progress;
using expect::question;

bool running_as_root();

// Memory the system could give without swapping, in MiB; 0 when unknown.
long available_memory_mib();
