// Test support: the temporary files a run makes beside the files it replaces,
// NAME.srcmend-XXXXXX, where XXXXXX is six letters or digits.
#pragma once

#include <string>
#include <vector>

inline const char kTemporaryMarker[] = ".srcmend-";

// True for a name of exactly that shape (a name, not a path).
bool is_temporary_name(const std::string& name);

// What a run may have left in `directory`, or anywhere below `root`
// (relative paths with '/'; links not followed): every entry whose name holds
// the marker. That includes names of a wrong shape, so that a check for none
// left misses nothing; is_temporary_name tells the two apart.
std::vector<std::string> temporaries_in(const std::string& directory);
std::vector<std::string> temporaries_below(const std::string& root);
