// What the command line looks like on this platform.
#pragma once

// Whether "/?" asks for help, as Windows programs let it.
extern const bool kSlashQuestionIsHelp;

// Whether paths compare as on Windows: '\' and '/' alike, letter case
// ignored (the patterns of --exclude).
extern const bool kWindowsPaths;
