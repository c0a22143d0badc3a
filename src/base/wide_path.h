// Windows only: the program's paths (UTF-8) as the wide file functions take
// them. Used by the Windows files of each layer; there is no POSIX side.
#pragma once

#include <cstddef>

enum class WideResult {
    ok,
    not_text, // the path is no well-formed text: it names nothing
    no_memory
};

// Owns a NUL-terminated wide text: a short one in place, a longer one in a
// mem_alloc buffer.
class WideText {
  public:
    WideText() = default;
    ~WideText();
    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;

    // The exact wide form of `path`, with room for `spare` more units after
    // it. Long paths get the form that lifts the MAX_PATH limit (the absolute
    // path behind "\\?\"), counting the spare room, so that a name made by
    // appending to it opens as well; so do paths holding a name the plain
    // form would change (a trailing dot or space, a device name such as
    // "aux.h"), from that name on.
    WideResult set_path(const char* path, std::size_t spare = 0);
    // Takes over a mem_alloc buffer of `room` units holding `length` of text.
    void adopt(wchar_t* text, std::size_t length, std::size_t room);

    const wchar_t* get() const { return text_; }
    wchar_t* data() { return text_; }
    std::size_t length() const { return length_; }
    std::size_t room() const { return room_; }
    // Appends `suffix`, which must fit the room.
    void append(const wchar_t* suffix);

  private:
    void reset();
    // MAX_PATH units: every path that needs no verbatim form fits.
    static constexpr std::size_t kInPlace = 260;
    wchar_t in_place_[kInPlace];
    wchar_t* text_ = nullptr;
    std::size_t length_ = 0;
    std::size_t room_ = 0; // units, terminator included
};

// Writes the UTF-8 form of the `length` units at `name` and a NUL into `out`
// of `room` bytes; false when it does not fit.
bool narrow_name(const wchar_t* name, std::size_t length, char* out, std::size_t room);
