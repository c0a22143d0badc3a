// How the command line and its paths are written on this platform.
#pragma once

// Whether "/?" asks for help, as Windows programs let it.
extern const bool kSlashQuestionIsHelp;

// Whether paths are written as on Windows: '\' and '/' alike, letter case
// ignored (the patterns of --exclude), a drive letter or "\\server" before
// the names (the findings' file URIs).
extern const bool kWindowsPaths;
