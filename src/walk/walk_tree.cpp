#include "walk/walk.h"

#include "base/alloc.h"
#include "walk/dir_iterator.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// The room the stack has before it first grows.
constexpr std::size_t kFirstStackRoom = 16;

using Stack = std::vector<DirIterator*, MemAllocator<DirIterator*>>;

// The room a container reports through its exception counts as no room.
bool make_room(Stack& stack, std::size_t wanted) {
    if (stack.capacity() >= wanted)
        return true;
    try {
        // Geometric growth keeps a directory with very many subdirectories
        // linear.
        stack.reserve(std::max(wanted, stack.capacity() * 2));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return stack.capacity() >= wanted;
}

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
    if (!make_room(stack, kFirstStackRoom)) {
        DirIterator::destroy(root_iterator);
        return WalkOutcome::failed;
    }
    stack.push_back(root_iterator);

    while (!stack.empty()) {
        DirIterator* current = stack.back();
        stack.pop_back();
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
                DirIterator* child = nullptr;
                if (!make_room(stack, stack.size() + 1) ||
                    !(child = DirIterator::create(entry.path))) {
                    outcome = WalkOutcome::failed;
                    break;
                }
                // Appended here, reversed below: the same order as inserting
                // each one at k, without moving the others every time.
                stack.push_back(child);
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
