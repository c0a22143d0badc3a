// What the repairs of one file found and changed, kept so that it can be
// told in terms of the file as it is on disk: the position of each finding
// there, and which bytes became which (for a diff).
#pragma once

#include "base/mem_array.h"
#include "patch/passes.h"

#include <cstddef>

// Bytes [in, in + in_length) of one text became [out, out + out_length) of
// the next.
struct Edit {
    std::size_t in;
    std::size_t in_length;
    std::size_t out;
    std::size_t out_length;
};

struct Found {
    Finding finding;
    unsigned char pass;
    std::size_t offset; // in the text the pass got; after finish(), in the original
};

class EditTrail : public RepairLog {
  public:
    // The next pass starts; its offsets count in the text the last one left.
    void begin_pass();

    void found(Finding finding, std::size_t offset) override;
    void edited(std::size_t offset, std::size_t length, std::size_t new_length) override;

    // False when memory ran out while keeping the trail: what it holds is
    // then incomplete and must not be used.
    bool complete() const { return complete_; }

    // Turns every finding's offset into one in the original text, and, when
    // `combined` is given, gives the edits of all passes as edits of the
    // original. Call once, after the last pass; false when out of memory.
    bool finish(MemArray<Edit>* combined);
    const MemArray<Found>& findings() const { return findings_; }

    static constexpr int kMaxPasses = kPassCount;

  private:
    // An offset in the text as the current pass leaves it, in the text the
    // pass got; one inside an edit's new bytes counts as the edit's start.
    static std::size_t to_input(const MemArray<Edit>& edits, std::size_t offset);

    MemArray<Edit> passes_[kMaxPasses];
    MemArray<Found> findings_;
    int pass_ = -1;
    long long delta_ = 0; // bytes the current pass added so far (less removed)
    bool complete_ = true;
};

// The edits of `first` followed by those of `second`, as edits of the text
// `first` started from; overlapping and touching edits become one.
bool compose_edits(const MemArray<Edit>& first, const MemArray<Edit>& second,
                   MemArray<Edit>* result);
