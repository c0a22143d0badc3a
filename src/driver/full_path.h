// The full path of a path as the system resolves it against the current
// folder (and, on Windows, the current drive and that drive's folder), for
// the file URIs of a SARIF log.
#pragma once

// A new mem_alloc string: POSIX, the current folder joined in front of a
// relative path (nothing resolved: the caller takes "." and ".." away);
// Windows, what GetFullPathNameW makes of it, and a verbatim path ("\\?\")
// without its prefix. Null when it cannot be told or memory runs out.
char* full_path(const char* path);
