// libFuzzer target: the three repairs, in patch_file's order, on any text,
// with the allocation failure the input's first byte picks. Besides what the
// sanitizers catch, it checks what holds for every input: an unchanged text
// is reported as unchanged, no rel_ops:: survives a completed run, and
// nothing is left allocated.
#include "base/alloc.h"
#include "patch/passes.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // 0 lets every allocation succeed; n fails the n-th and all after it.
    const long fail_at = data[0];
    ++data;
    --size;
    char* text = static_cast<char*>(mem_alloc(size + 1));
    if (!text)
        return 0;
    std::memcpy(text, data, size);
    text[size] = '\0';
    const std::size_t length = std::strlen(text);
    const long live_before = mem_live_blocks();
    {
        char* original = static_cast<char*>(std::malloc(length + 1));
        std::memcpy(original, text, length + 1);
        SourceText source(text);
        bool modified = false;
        mem_fail_after(fail_at == 0 ? -1 : fail_at - 1);
        bool ok = fix_template_params(source, modified);
        if (ok) {
            remove_rel_ops(source, modified);
            ok = rewrite_for_each(source, modified);
        }
        mem_fail_after(-1);
        if (ok && !modified && std::strcmp(source.text, original) != 0)
            std::abort(); // changed without saying so
        if (ok && std::strstr(source.text, "rel_ops::"))
            std::abort(); // a qualifier survived
        std::free(original);
    }
    if (mem_live_blocks() != live_before - 1)
        std::abort(); // the text's buffer, or one a pass made, was not released
    return 0;
}
