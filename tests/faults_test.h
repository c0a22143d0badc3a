// What the fault suites share: the changed file, snapshots and what a run
// leaves behind.
#pragma once

#include "support/changed_file.h"
#include "support/run_check.h"
#include "support/scratch.h"
#include "support/temporaries.h"
#include "support/tree_diff.h"
