#include "walk/walk.h"

#include "base/mem_array.h"
#include "walk/dir_iterator.h"

#include <algorithm>

namespace {

// The room the stack has before it first grows.
constexpr std::size_t kFirstStackRoom = 16;

using Stack = MemArray<DirIterator*>;

void destroy_all(Stack& stack) {
    for (DirIterator* iterator : stack)
        DirIterator::destroy(iterator);
    stack.clear();
}

} // namespace

WalkOutcome walk_tree(const char* root, WalkCallback callback, void* context) {
    DirIterator* root_iterator = DirIterator::create(root);
    if (!root_iterator)
        return WalkOutcome::failed;
    Stack stack;
    if (!stack.reserve(kFirstStackRoom)) {
        DirIterator::destroy(root_iterator);
        return WalkOutcome::failed;
    }
    stack.append(&root_iterator, 1);

    while (!stack.empty()) {
        DirIterator* current = stack.pop_back();
        const std::size_t k = stack.size();
        DirEntry entry;
        WalkOutcome outcome = WalkOutcome::finished;
        if (!current->first(entry))
            outcome = WalkOutcome::failed;
        while (outcome == WalkOutcome::finished && entry.present) {
            if (callback(context, entry) == WalkVerdict::stop) {
                outcome = WalkOutcome::stopped;
                break;
            }
            // A link to a directory reaches the callback but is never
            // entered: a cycle cannot loop and the walk stays in the tree.
            if (entry.is_directory && !entry.is_link) {
                // Geometric growth keeps a directory with very many
                // subdirectories linear.
                DirIterator* child = nullptr;
                if (!stack.reserve_more(1) || !(child = DirIterator::create(entry.path))) {
                    outcome = WalkOutcome::failed;
                    break;
                }
                // Appended here, reversed below: the same order as inserting
                // each one at k, without moving the others every time.
                stack.append(&child, 1);
            }
            if (!current->next(entry))
                outcome = WalkOutcome::failed;
        }
        DirIterator::destroy(current);
        if (outcome != WalkOutcome::finished) {
            destroy_all(stack);
            return outcome;
        }
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(k), stack.end());
    }
    return WalkOutcome::finished;
}
