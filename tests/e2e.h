// What the end-to-end suites share: the texts around a run, the check of a
// whole run and of temporary files left behind.
#pragma once

#include "support/run_check.h"
#include "support/scratch.h"
#include "support/temporaries.h"

#include <string>
#include <vector>

// The notice for `template<typename` at the start of a file.
inline const std::string kFix = expect::template_fix(1, 11);
