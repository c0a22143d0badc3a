#include "walk/walk.h"

#include "base/alloc.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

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

bool walk_tree(const char* root, WalkCallback callback) {
    DirIterator* root_iterator = DirIterator::create(root);
    if (!root_iterator)
        return false;
    Stack stack;
    if (!make_room(stack, 16)) {
        DirIterator::destroy(root_iterator);
        return false;
    }
    stack.push_back(root_iterator);

    while (!stack.empty()) {
        DirIterator* current = stack.back();
        stack.pop_back();
        const std::size_t k = stack.size();
        DirEntry entry;
        bool ok = current->first(entry);
        while (ok && entry.present) {
            callback(entry);
            // A link to a directory reaches the callback but is never
            // entered: a cycle cannot loop and the walk stays in the tree.
            if (entry.is_directory && !entry.is_link) {
                DirIterator* child = nullptr;
                if (!make_room(stack, stack.size() + 1) ||
                    !(child = DirIterator::create(entry.path))) {
                    ok = false;
                    break;
                }
                // Appended here, reversed below: the same order as inserting
                // each one at k, without moving the others every time.
                stack.push_back(child);
            }
            ok = current->next(entry);
        }
        DirIterator::destroy(current);
        if (!ok) {
            destroy_all(stack);
            return false;
        }
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(k), stack.end());
    }
    return true;
}
