// Windows test support for exact names: the tests' strings are UTF-8, as the
// program's own paths are, and reach the system through the wide functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::wstring to_wide(const std::string& utf8);
std::string to_utf8(const std::wstring& wide);

// Files of any name, read and written exactly (the portable read_file and
// write_file go through the C library's ANSI names).
void write_exact(const std::string& path, const std::string& bytes);
std::string read_exact(const std::string& path);
bool path_exists(const std::string& path);

// Whether the tests run under Wine.
bool under_wine();

// Under Wine, gives the file or folder `path` the name `unix_name` in its
// folder, spelt as the build machine spells names (its mv does it), so that
// it may hold what no Windows name holds, such as '\\'. False elsewhere.
bool rename_as_unix(const std::string& path, const std::string& unix_name);
// The same, the name given as a format of the build machine's printf, so
// that it may hold bytes that are no UTF-8 ("\\377"), which no Windows
// string carries.
bool rename_as_unix_bytes(const std::string& path, const std::string& format);

// Under Wine, run as root: a tmpfs of `bytes` (a multiple of the page size)
// mounted by the build machine at the folder `path` (made if missing), for
// the cases that need a small disk. False where it cannot be mounted.
bool mount_unix_tmpfs(const std::string& path, std::uint64_t bytes);
// Detaches what mount_unix_tmpfs mounted at `path`.
void unmount_unix(const std::string& path);
// The size of the disk that holds `path`, and the room left on it for this
// user; 0 when the system cannot tell.
std::uint64_t disk_size(const std::string& path);
std::uint64_t disk_room(const std::string& path);
