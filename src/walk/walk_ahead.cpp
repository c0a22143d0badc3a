// walk_tree with directories listed ahead on threads. The threads take the
// directories still to be listed, the one the walk will reach first on top,
// fill every entry of one into a listing with the plain walk's iterator, and
// add its subdirectories (not links, as the plain walk decides) to what is
// to be listed. The calling thread walks in the plain walk's order and takes
// each directory's listing when it gets there: it waits for one being
// listed, and lists one that nobody has begun itself. A lister gives up a
// directory it cannot list whole, whatever the reason (no descriptor or
// memory left for it, no right to list it), and listing ahead pauses: the
// walking thread lists it itself at its turn, as the plain walk does, and
// when that finds the directory cannot be opened while listers hold
// directories open, once more after they have let go. When the walking
// thread can list what a lister could not, listing ahead was taking what
// the run needs, and it ends: the walking thread lists the rest itself. A listing that the
// walking thread made and that failed at an entry (out of memory, a time
// with no calendar date) holds the entries before it, so the callback sees
// them and the walk fails where the plain walk fails.
//
// A listing taken early differs from what the plain walk sees only when
// something else changes the tree meanwhile: an entry created or removed
// during the run may be missed or still met, with older facts. A tree
// changing under the plain walk gives no particular listing either, and the
// run's own write backs change nothing any later entry's facts matter for:
// only a file's size, which the threaded run uses for its read-ahead bound
// alone, and it lists files ahead of their write backs anyway.
#include "base/alloc.h"
#include "base/mem_array.h"
#include "walk/dir_iterator.h"
#include "walk/walk.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

namespace {

// How far the listers may get ahead of the callback: the entries and the
// directories listed but not yet walked. Each entry holds its facts and its
// path, a little over a hundred bytes, so the bound stays within a few MiB;
// the threaded run's own read-ahead (1024 files) holds the callback back
// long before a bigger one would help.
constexpr std::size_t kAheadEntries = 16384;
constexpr std::size_t kAheadDirs = 1024;

// The facts of one listed entry: a DirEntry without its ownership rules.
struct Facts {
    char* path;
    bool is_directory;
    bool is_link;
    std::uint32_t access;
    std::uint32_t size_low;
    std::uint32_t size_high;
    FileStamp created;
    FileStamp accessed;
    FileStamp written;
};

enum class NodeState { pending, listing, ready };

struct Node {
    char* path = nullptr; // the directory, owned
    NodeState state = NodeState::pending;
    MemArray<Facts> entries;
    bool failed = false;      // the listing stopped at a failing entry
    MemArray<Node*> children; // the subdirectories to enter, in listing order
    // Every node is on the walk's list until freed; one still on the to-be-
    // listed stack when the walk is done with it is freed when taken off.
    Node* before = nullptr;
    Node* after = nullptr;
    bool stacked = false;
    bool walked = false;
    bool given_up = false; // by a lister

    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node() {
        for (Facts& facts : entries)
            mem_free(facts.path);
        mem_free(path);
    }
};

Node* new_node(const char* path) {
    void* block = mem_alloc(sizeof(Node));
    if (!block)
        return nullptr;
    Node* node = new (block) Node();
    node->path = mem_strdup(path);
    if (!node->path) {
        node->~Node();
        mem_free(block);
        return nullptr;
    }
    return node;
}

void free_node(Node* node) {
    node->~Node();
    mem_free(node);
}

class Walk {
  public:
    Walk(WalkCallback callback, void* context, WalkSettle settle)
        : callback_(callback), context_(context), settle_(settle) {}
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    ~Walk();

    void start(long listers);
    WalkOutcome run(const char* root);

  private:
    void lister();
    bool list(Node& node, bool ahead);
    void list_here(Node& node, std::unique_lock<std::mutex>& lock);
    void publish(Node& node);
    void link(Node* node);
    void unlink(Node* node);
    bool room() const { return held_entries_ < kAheadEntries && held_dirs_ < kAheadDirs; }

    WalkCallback callback_;
    void* context_;
    WalkSettle settle_;
    std::thread* threads_ = nullptr;
    long thread_count_ = 0;

    // Guarded by mutex_: the nodes' states, the list, the stack and the counts.
    // A node's listing belongs to whoever set it `listing` until it is
    // `ready`, and then to the walking thread.
    std::mutex mutex_;
    std::condition_variable work_;  // listers: a directory to list, room, the end
    std::condition_variable ready_; // the walking thread: its directory listed
    Node* first_ = nullptr;
    MemArray<Node*> to_list_; // the nearest in walk order on top
    std::size_t held_entries_ = 0;
    std::size_t held_dirs_ = 0;
    long idle_listers_ = 0;
    long listing_now_ = 0;      // listers with a directory open
    bool ahead_paused_ = false; // a lister gave up: the walking thread lists
    bool ahead_over_ = false;   // listing ahead took what the walk needs
    bool idle_wanted_ = false;  // the walking thread waits for listing_now_ 0
    std::condition_variable idle_;
    bool room_wanted_ = false;
    const Node* awaited_ = nullptr; // what the walking thread waits for
    std::atomic<bool> done_{false};
};

Walk::~Walk() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    work_.notify_all();
    for (long i = 0; i < thread_count_; ++i) {
        if (threads_[i].joinable())
            threads_[i].join();
        threads_[i].~thread();
    }
    mem_free(threads_);
    while (first_) {
        Node* node = first_;
        unlink(node);
        free_node(node);
    }
}

void Walk::start(long listers) {
    if (listers <= 0)
        return;
    threads_ = static_cast<std::thread*>(mem_alloc(sizeof(std::thread) * listers));
    if (!threads_)
        return;
    for (; thread_count_ < listers; ++thread_count_) {
        new (&threads_[thread_count_]) std::thread();
        // Fewer listers than asked for still list everything: the walking
        // thread lists whatever nobody took.
        try {
            threads_[thread_count_] = std::thread(&Walk::lister, this);
        } catch (const std::exception&) {
            threads_[thread_count_].~thread();
            break;
        }
    }
}

void Walk::link(Node* node) {
    node->after = first_;
    if (first_)
        first_->before = node;
    first_ = node;
}

void Walk::unlink(Node* node) {
    if (node->before)
        node->before->after = node->after;
    else
        first_ = node->after;
    if (node->after)
        node->after->before = node->before;
}

// Lists one directory whole, as the plain walk's iterator meets its entries.
// `ahead`: a lister's, cut short when the walk ends; false, with nothing
// kept, when it cannot be listed whole. The walking thread's: false when
// the directory could not be opened, and the listing stands as the plain
// walk's would.
bool Walk::list(Node& node, bool ahead) {
    DirIterator* iterator = DirIterator::create(node.path);
    if (!iterator) {
        node.failed = !ahead;
        return false;
    }
    DirEntry entry;
    bool ok = iterator->first(entry);
    const bool opened = entry.present || iterator->opened();
    while (ok && entry.present) {
        if (ahead && done_.load(std::memory_order_relaxed))
            break;
        Facts facts{entry.path,    entry.is_directory, entry.is_link,
                    entry.access,  entry.size_low,     entry.size_high,
                    entry.created, entry.accessed,     entry.written};
        if (!node.entries.push_back(facts)) {
            ok = false;
            break;
        }
        entry.path = nullptr; // now the listing's
        if (facts.is_directory && !facts.is_link) {
            Node* child = node.children.reserve_more(1) ? new_node(facts.path) : nullptr;
            if (!child) {
                // As the plain walk, which fails after handing this entry
                // on, when it cannot make the iterator for it.
                ok = false;
                break;
            }
            node.children.append(&child, 1);
        }
        ok = iterator->next(entry);
    }
    DirIterator::destroy(iterator);
    if (ahead && (!ok || !opened)) {
        for (Facts& facts : node.entries)
            mem_free(facts.path);
        node.entries.clear();
        for (Node* child : node.children)
            free_node(child);
        node.children.clear();
        return false;
    }
    if (!ok) {
        // Never entered: the walk ends with this directory.
        node.failed = true;
        for (Node* child : node.children)
            free_node(child);
        node.children.clear();
    }
    return opened;
}

// With `lock` held, for a directory nobody has begun: the walking thread
// lists it, as the plain walk would at this moment. One that cannot be
// opened while the listers or the callback's side hold descriptors and
// memory ahead may lack only what they hold: tried once more with listing
// ahead paused, no lister holding a directory, and the callback's side
// settled.
void Walk::list_here(Node& node, std::unique_lock<std::mutex>& lock) {
    node.state = NodeState::listing;
    lock.unlock();
    bool opened = list(node, false);
    lock.lock();
    if (!opened && !node.failed && (listing_now_ > 0 || settle_)) {
        ahead_paused_ = true;
        idle_wanted_ = true;
        idle_.wait(lock, [&] { return listing_now_ == 0; });
        idle_wanted_ = false;
        lock.unlock();
        if (settle_)
            settle_(context_);
        opened = list(node, false);
        lock.lock();
    }
    // A directory that a lister gave up and this thread could open: what the
    // listers held was missing. From now on each directory is listed here,
    // at its turn, as in the plain walk.
    if (node.given_up && opened)
        ahead_over_ = true;
    if (ahead_paused_) {
        ahead_paused_ = false;
        work_.notify_all();
    }
    publish(node);
}

// With mutex_ held: the listing is the walking thread's now, and its
// subdirectories are to be listed.
void Walk::publish(Node& node) {
    node.state = NodeState::ready;
    held_entries_ += node.entries.size();
    ++held_dirs_;
    for (Node* child : node.children)
        link(child);
    const std::size_t count = node.children.size();
    // Without room on the stack they are listed by the walking thread.
    if (count > 0 && to_list_.reserve_more(count)) {
        for (std::size_t i = count; i-- > 0;) {
            node.children[i]->stacked = true;
            to_list_.append(&node.children[i], 1);
        }
        if (count >= static_cast<std::size_t>(idle_listers_)) {
            work_.notify_all();
        } else {
            for (std::size_t i = 0; i < count; ++i)
                work_.notify_one();
        }
    }
    if (awaited_ == &node)
        ready_.notify_one();
}

void Walk::lister() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idle_listers_;
        work_.wait(lock, [&] {
            if (done_)
                return true;
            room_wanted_ = !room();
            return !to_list_.empty() && !room_wanted_ && !ahead_paused_ && !ahead_over_;
        });
        --idle_listers_;
        if (done_)
            return;
        Node* node = to_list_.pop_back();
        node->stacked = false;
        if (node->walked) {
            unlink(node);
            free_node(node);
            continue;
        }
        if (node->state != NodeState::pending)
            continue; // the walking thread got there first
        node->state = NodeState::listing;
        ++listing_now_;
        lock.unlock();
        const bool listed = list(*node, true);
        lock.lock();
        if (--listing_now_ == 0 && idle_wanted_)
            idle_.notify_one();
        if (listed) {
            publish(*node);
        } else {
            // Left to the walking thread, at its turn; the other listers
            // wait for that rather than take what it may need.
            node->state = NodeState::pending;
            node->given_up = true;
            ahead_paused_ = true;
            if (awaited_ == node)
                ready_.notify_one();
        }
    }
}

WalkOutcome Walk::run(const char* root) {
    Node* top = new_node(root);
    if (!top)
        return WalkOutcome::failed;
    MemArray<Node*> stack;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        link(top);
        if (!stack.push_back(top))
            return WalkOutcome::failed;
    }
    DirEntry entry;
    while (!stack.empty()) {
        Node* node = stack.pop_back();
        std::unique_lock<std::mutex> lock(mutex_);
        if (node->state == NodeState::listing) {
            awaited_ = node;
            ready_.wait(lock, [&] { return node->state != NodeState::listing; });
            awaited_ = nullptr;
        }
        if (node->state == NodeState::pending)
            list_here(*node, lock);
        lock.unlock();

        WalkOutcome outcome = node->failed ? WalkOutcome::failed : WalkOutcome::finished;
        for (Facts& facts : node->entries) {
            mem_free(entry.path);
            entry.path = facts.path;
            facts.path = nullptr;
            entry.present = true;
            entry.is_directory = facts.is_directory;
            entry.is_link = facts.is_link;
            entry.access = facts.access;
            entry.size_low = facts.size_low;
            entry.size_high = facts.size_high;
            entry.created = facts.created;
            entry.accessed = facts.accessed;
            entry.written = facts.written;
            if (callback_(context_, entry) == WalkVerdict::stop) {
                outcome = WalkOutcome::stopped;
                break;
            }
        }
        if (outcome == WalkOutcome::finished) {
            const std::size_t count = node->children.size();
            if (!stack.reserve_more(count)) {
                outcome = WalkOutcome::failed;
            } else {
                for (std::size_t i = count; i-- > 0;)
                    stack.append(&node->children[i], 1);
            }
        }

        lock.lock();
        held_entries_ -= node->entries.size();
        --held_dirs_;
        if (node->stacked) {
            node->walked = true; // freed by the lister that takes it off
        } else {
            unlink(node);
            free_node(node);
        }
        if (room_wanted_ && room())
            work_.notify_all();
        lock.unlock();
        if (outcome != WalkOutcome::finished)
            return outcome;
    }
    return WalkOutcome::finished;
}

} // namespace

WalkOutcome walk_tree_ahead(const char* root, long listers, WalkCallback callback, void* context,
                            WalkSettle settle) {
    void* block = mem_alloc(sizeof(Walk));
    if (!block)
        return WalkOutcome::failed;
    Walk* walk = new (block) Walk(callback, context, settle);
    walk->start(listers);
    const WalkOutcome outcome = walk->run(root);
    walk->~Walk();
    mem_free(block);
    return outcome;
}
