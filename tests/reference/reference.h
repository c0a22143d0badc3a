// The repairs in their plainest form: every deletion and every loop rewrite
// starts the search again at the beginning of the text, and every position is
// counted from the start. Quadratic on dense input, but obviously right; the
// production repairs must print and produce exactly what these do. Positions
// come from the plain line_of and column_of, formatting from format_alloc,
// and bytes are classed as in the production code: what is modelled here is
// the search, the edits and their order.
#pragma once

#include "patch/passes.h"

bool reference_fix_template_params(SourceText& source, bool& modified);
bool reference_remove_rel_ops(SourceText& source, bool& modified);
bool reference_rewrite_for_each(SourceText& source, bool& modified);
