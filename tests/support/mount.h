// Test support, POSIX only: a filesystem mounted inside a scratch folder for
// one test. Mounting needs root (CI runs as root); where it is refused, ok()
// is false and error() names the step and the system's reason, for the skip
// or failure message.
#pragma once

#include <string>

class Mount {
  public:
    // A tmpfs at `where` (made if missing) with mount options such as
    // "size=64k,nr_inodes=16".
    static Mount tmpfs(const std::string& where, const std::string& options);
    // `from` seen again at `to` (made if missing).
    static Mount bind(const std::string& from, const std::string& to);

    ~Mount(); // unmounts (lazily, so an open file cannot keep it)
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    bool ok() const { return mounted_; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return where_; }

    // Makes the mount read-only, which stops root too; false, with error()
    // set, when that is refused.
    bool make_read_only();
    // Unmounts now, before the end of the test; nothing when not mounted.
    void unmount();

  private:
    // A tmpfs when `from` is empty, else a bind mount of `from`.
    Mount(const std::string& from, const std::string& where, const std::string& options);
    std::string where_;
    bool bind_;
    bool mounted_ = false;
    std::string error_;
};
