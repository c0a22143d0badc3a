// A growable array over mem_alloc that throws nothing: every growth says
// whether it got its memory, and a failed one leaves the array as it was.
// For plain data only: items are moved with memcpy and never destroyed.
#pragma once

#include "base/alloc.h"

#include <cassert>
#include <cstddef>
#include <cstring>
#include <type_traits>

template <class T> class MemArray {
    static_assert(std::is_trivially_copyable<T>::value, "items are moved with memcpy");

  public:
    MemArray() = default;
    MemArray(const MemArray&) = delete;
    MemArray& operator=(const MemArray&) = delete;
    ~MemArray() { mem_free(items_); }

    // Room for `wanted` items in all, exactly that much when it has to grow.
    bool reserve(std::size_t wanted) {
        if (wanted <= room_)
            return true;
        if (wanted > static_cast<std::size_t>(-1) / sizeof(T))
            return false;
        T* bigger = static_cast<T*>(mem_alloc(wanted * sizeof(T)));
        if (!bigger)
            return false;
        if (size_)
            std::memcpy(bigger, items_, size_ * sizeof(T));
        mem_free(items_);
        items_ = bigger;
        room_ = wanted;
        return true;
    }
    // Room for `more` items beyond the size. When it has to grow it asks for
    // `likely` items in all; if that cannot be had, for half as much beyond
    // what is needed, and so on down to an eighth more than is needed. Never
    // just what is needed: near the allocator's limit, growing by exact steps
    // would copy the whole array at every addition.
    bool reserve_more(std::size_t more, std::size_t likely) {
        if (more <= room_ - size_)
            return true;
        const std::size_t most = static_cast<std::size_t>(-1);
        if (more > most - size_)
            return false;
        const std::size_t needed = size_ + more;
        const std::size_t least_extra = needed / 8 <= most - needed ? needed / 8 : most - needed;
        std::size_t extra = likely > needed ? likely - needed : 0;
        for (;;) {
            if (extra <= least_extra)
                return reserve(needed + least_extra);
            if (reserve(needed + extra))
                return true;
            extra /= 2;
        }
    }
    // Room for `more` items beyond the size; growing at least doubles the
    // room, so that adding one item at a time costs linear time.
    bool reserve_more(std::size_t more) {
        if (more <= room_ - size_)
            return true;
        if (more > static_cast<std::size_t>(-1) - size_)
            return false;
        const std::size_t needed = size_ + more;
        const std::size_t doubled =
            room_ < static_cast<std::size_t>(-1) / 4 ? room_ * 2 + 64 : room_;
        return reserve(needed > doubled ? needed : doubled);
    }

    bool push_back(const T& item) {
        if (!reserve_more(1))
            return false;
        items_[size_++] = item;
        return true;
    }
    // Moves the items at `index` and above up by one.
    bool insert(std::size_t index, const T& item) {
        assert(index <= size_);
        if (!reserve_more(1))
            return false;
        std::memmove(items_ + index + 1, items_ + index, (size_ - index) * sizeof(T));
        items_[index] = item;
        ++size_;
        return true;
    }
    // Only within the room reserved.
    void append(const T* items, std::size_t count) {
        assert(count <= room_ - size_);
        if (count)
            std::memcpy(items_ + size_, items, count * sizeof(T));
        size_ += count;
    }
    T pop_back() {
        assert(size_ > 0);
        return items_[--size_];
    }
    void clear() { size_ = 0; }

    T& operator[](std::size_t index) {
        assert(index < size_);
        return items_[index];
    }
    const T& operator[](std::size_t index) const {
        assert(index < size_);
        return items_[index];
    }
    T* data() { return items_; }
    const T* data() const { return items_; }
    T* begin() { return items_; }
    T* end() { return items_ + size_; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + size_; }
    std::size_t size() const { return size_; }
    std::size_t room() const { return room_; }
    bool empty() const { return size_ == 0; }

    // Hands the block to the caller, who frees it with mem_free; the array
    // is empty afterwards.
    T* release() {
        T* items = items_;
        items_ = nullptr;
        size_ = room_ = 0;
        return items;
    }

  private:
    T* items_ = nullptr;
    std::size_t size_ = 0;
    std::size_t room_ = 0;
};
