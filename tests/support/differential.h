// Runs the repairs through both the reference model (tests/reference) and
// the production code on the same text and says how the two differ.
#pragma once

#include <cstdint>
#include <string>

#include "patch/patch.h"
#include "support/printable.h"

// One pass of kPasses (src/patch/passes.h), by its place there, or all of them.
enum class Repair { templates, rel_ops, for_each, all };

struct RepairRun {
    std::string text;       // afterwards; only compared when `result` is true
    std::string transcript; // stdout and stderr in print order, "[out]"/"[err]" at each switch
    bool result = false;
    bool modified = false;
    long leaked = 0; // mem_alloc blocks still live afterwards
};

// `fail_after` >= 0 makes every allocation after that many fail; `defaults`
// is how the template parameter repair reads default arguments.
RepairRun run_production(Repair repair, const std::string& input, long fail_after = -1,
                         DefaultReading defaults = DefaultReading::flat);
RepairRun run_reference(Repair repair, const std::string& input, long fail_after = -1,
                        DefaultReading defaults = DefaultReading::flat);

// Empty when reference and production agree in every respect; otherwise a
// description of the input and of the first difference.
std::string compare_repairs(Repair repair, const std::string& input, long fail_after = -1,
                            DefaultReading defaults = DefaultReading::flat);

// Texts made of the fragments the repairs react to, whole loop and template
// shapes, their near misses, every white-space byte and bytes 0x80 and above;
// with `brackets`, also default arguments with brackets of every kind,
// comparisons and ';' (a third of the pieces). The same seed always gives
// the same texts.
class TextGenerator {
  public:
    explicit TextGenerator(std::uint64_t seed, bool brackets = false)
        : state_(seed), brackets_(brackets) {}
    std::string next(std::size_t max_pieces);
    std::uint64_t random();
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(random() % n); }

  private:
    void add_piece(std::string& text);
    std::uint64_t state_;
    bool brackets_;
};
