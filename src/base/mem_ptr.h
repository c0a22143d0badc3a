// Owners for what the program frees by hand otherwise: a mem_alloc block,
// and a platform's descriptor or handle.
#pragma once

#include "base/alloc.h"

#include <memory>

struct MemFree {
    void operator()(void* block) const { mem_free(block); }
};

// A mem_alloc block freed with mem_free: MemPtr<char[]> for a string.
template <class T> using MemPtr = std::unique_ptr<T, MemFree>;

// One descriptor or handle, closed when the owner goes. `Traits` gives
// `Handle`, its `invalid()` value and `close(handle)`; each platform file
// names its own.
template <class Traits> class UniqueHandle {
  public:
    using Handle = typename Traits::Handle;

    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : handle_(handle) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~UniqueHandle() { reset(); }

    Handle get() const { return handle_; }
    bool valid() const { return handle_ != Traits::invalid(); }
    explicit operator bool() const { return valid(); }

    // Closes the held handle and takes `handle`.
    void reset(Handle handle = Traits::invalid()) {
        if (valid())
            Traits::close(handle_);
        handle_ = handle;
    }
    // Gives the handle up without closing it.
    Handle release() {
        Handle handle = handle_;
        handle_ = Traits::invalid();
        return handle;
    }
    // Closes the handle now, for a caller that must know how that went.
    // True when there was none.
    bool close() {
        if (!valid())
            return true;
        return Traits::close(release());
    }

  private:
    Handle handle_ = Traits::invalid();
};
