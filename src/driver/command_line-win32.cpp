#include "driver/command_line.h"

#include "base/alloc.h"
#include "base/wide_path.h"

#include <cstring>
#include <cwchar>
#include <windows.h>

#include <shellapi.h>

namespace {

// Frees what CommandLineToArgvW returned.
class WideArguments {
  public:
    WideArguments() : argv_(CommandLineToArgvW(GetCommandLineW(), &argc_)) {}
    ~WideArguments() {
        if (argv_)
            LocalFree(argv_);
    }
    WideArguments(const WideArguments&) = delete;
    WideArguments& operator=(const WideArguments&) = delete;
    int argc() const { return argv_ ? argc_ : 0; }
    wchar_t* operator[](int i) const { return argv_[i]; }

  private:
    int argc_ = 0;
    wchar_t** argv_;
};

constexpr std::size_t kMaxNameBytes = 3; // UTF-8 bytes a UTF-16 unit can need

} // namespace

// One block: the pointers, then every argument's UTF-8 text.
CommandLine::CommandLine(int, char**) {
    WideArguments wide;
    const int count = wide.argc();
    if (count == 0)
        return;
    std::size_t bytes = (static_cast<std::size_t>(count) + 1) * sizeof(char*);
    for (int i = 0; i < count; ++i)
        bytes += std::wcslen(wide[i]) * kMaxNameBytes + 1;
    char* block = static_cast<char*>(mem_alloc(bytes));
    if (!block)
        return;
    char** pointers = reinterpret_cast<char**>(block);
    char* text = block + (static_cast<std::size_t>(count) + 1) * sizeof(char*);
    char* end = block + bytes;
    for (int i = 0; i < count; ++i) {
        pointers[i] = text;
        const std::size_t length = std::wcslen(wide[i]);
        narrow_name(wide[i], length, text, static_cast<std::size_t>(end - text));
        text += std::strlen(text) + 1;
    }
    pointers[count] = nullptr;
    owned_ = block;
    argc_ = count;
    argv_ = pointers;
}

CommandLine::~CommandLine() {
    mem_free(owned_);
}
