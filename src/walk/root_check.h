// What the root named on the command line is, before anything is walked:
// the options that only look at a tree refuse a root that is not one.
#pragma once

enum class RootKind { directory, missing, not_directory };

// Links are followed: a link to a directory is a directory.
RootKind root_kind(const char* root);
