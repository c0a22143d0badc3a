#include "patch/edit_trail.h"

#include <cassert>

void EditTrail::begin_pass() {
    assert(pass_ + 1 < kMaxPasses);
    ++pass_;
    delta_ = 0;
}

std::size_t EditTrail::to_input(const MemArray<Edit>& edits, std::size_t offset) {
    // The last edit that starts at or before the offset.
    std::size_t low = 0, high = edits.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (edits[mid].out <= offset)
            low = mid + 1;
        else
            high = mid;
    }
    if (low == 0)
        return offset;
    const Edit& e = edits[low - 1];
    if (offset < e.out + e.out_length)
        return e.in;
    return e.in + e.in_length + (offset - (e.out + e.out_length));
}

void EditTrail::found(Finding finding, std::size_t offset) {
    if (!complete_)
        return;
    const Found item{finding, static_cast<unsigned char>(pass_), to_input(passes_[pass_], offset)};
    complete_ = findings_.push_back(item);
}

void EditTrail::edited(std::size_t offset, std::size_t length, std::size_t new_length) {
    if (!complete_)
        return;
    MemArray<Edit>& edits = passes_[pass_];
    // Edits that the new one reaches back over become part of it.
    std::size_t start = offset, end = offset + length;
    long long popped = 0;
    while (!edits.empty()) {
        const Edit& last = edits[edits.size() - 1];
        if (last.out < start && last.out + last.out_length <= start)
            break;
        const Edit e = edits.pop_back();
        start = e.out < start ? e.out : start;
        end = e.out + e.out_length > end ? e.out + e.out_length : end;
        const long long d =
            static_cast<long long>(e.out_length) - static_cast<long long>(e.in_length);
        delta_ -= d;
        popped += d;
    }
    const std::size_t in = static_cast<std::size_t>(static_cast<long long>(start) - delta_);
    const std::size_t in_end =
        static_cast<std::size_t>(static_cast<long long>(end) - delta_ - popped);
    const std::size_t out_length = (offset - start) + new_length + (end - (offset + length));
    const Edit merged{in, in_end - in, start, out_length};
    delta_ += static_cast<long long>(merged.out_length) - static_cast<long long>(merged.in_length);
    complete_ = edits.push_back(merged);
}

bool EditTrail::finish(MemArray<Edit>* combined) {
    if (!complete_)
        return false;
    for (Found& item : findings_) {
        for (int pass = item.pass - 1; pass >= 0; --pass)
            item.offset = to_input(passes_[pass], item.offset);
    }
    if (!combined)
        return true;
    MemArray<Edit> two;
    return compose_edits(passes_[0], passes_[1], &two) && compose_edits(two, passes_[2], combined);
}

bool compose_edits(const MemArray<Edit>& first, const MemArray<Edit>& second,
                   MemArray<Edit>* result) {
    // Each group is a stretch of the middle text that an edit of either list
    // touches; outside the groups the three texts agree byte for byte.
    result->clear();
    std::size_t i = 0, j = 0;
    long long first_delta = 0, second_delta = 0;
    while (i < first.size() || j < second.size()) {
        std::size_t from = i < first.size() ? first[i].out : second[j].in;
        if (j < second.size() && second[j].in < from)
            from = second[j].in;
        std::size_t to = from;
        const long long first_before = first_delta, second_before = second_delta;
        for (bool grew = true; grew;) {
            grew = false;
            for (; i < first.size() && first[i].out <= to; ++i, grew = true) {
                const Edit& e = first[i];
                to = e.out + e.out_length > to ? e.out + e.out_length : to;
                first_delta +=
                    static_cast<long long>(e.out_length) - static_cast<long long>(e.in_length);
            }
            for (; j < second.size() && second[j].in <= to; ++j, grew = true) {
                const Edit& e = second[j];
                to = e.in + e.in_length > to ? e.in + e.in_length : to;
                second_delta +=
                    static_cast<long long>(e.out_length) - static_cast<long long>(e.in_length);
            }
        }
        const long long f = static_cast<long long>(from), t = static_cast<long long>(to);
        const Edit group{static_cast<std::size_t>(f - first_before),
                         static_cast<std::size_t>((t - first_delta) - (f - first_before)),
                         static_cast<std::size_t>(f + second_before),
                         static_cast<std::size_t>((t + second_delta) - (f + second_before))};
        if (!result->push_back(group))
            return false;
    }
    return true;
}
