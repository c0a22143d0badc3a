// The repairs in their plainest form: every deletion and every loop rewrite
// starts the search again at the beginning of the text, and every position is
// counted from the start. Quadratic on dense input, but obviously right; the
// production repairs must print and produce exactly what these do. Positions
// come from the plain line_of and column_of, formatting from format_alloc,
// and bytes are classed as in the production code: what is modelled here is
// the search, the edits and their order.
#pragma once

#include "patch/passes.h"

// Line (1 plus the line feeds before pos) and column (first character of a
// line is 2; tabs advance to the next multiple of 4) of pos in the text
// starting at begin; 0 when pos is null or before begin. These count from
// the start on every call: they define the numbers, and the production repairs get
// the same ones in a single forward scan from PositionTracker. 64 bits: a text
// may hold more than 2^31 bytes on one line.
long long line_of(const char* begin, const char* pos);
long long column_of(const char* begin, const char* pos);

// A new mem_alloc buffer holding the formatted text, or null when out of
// memory. The buffer starts at the format's length and grows to the length
// the formatter reports, or by 16 bytes when it reports none.
char* format_alloc(const char* format, ...) __attribute__((format(printf, 1, 2)));

bool reference_fix_template_params(SourceText& source, bool& modified);
bool reference_fix_template_params(SourceText& source, bool& modified, DefaultReading defaults);
bool reference_remove_rel_ops(SourceText& source, bool& modified);
bool reference_rewrite_for_each(SourceText& source, bool& modified);
