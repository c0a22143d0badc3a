#include "driver/pipeline.h"

#include "base/alloc.h"
#include "base/console.h"
#include "driver/cores.h"
#include "driver/interrupt.h"
#include "fs/file_io.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

// The threaded run, and who may touch what.
//
// Threads:
//   committing  the calling thread (commit_all): takes each file at its
//               turn, in walk order, replays its messages and writes it back
//               (or does the whole file itself when nobody took it or the
//               worker's work is stale); the only one that prints or writes
//               the tree, and the only one that touches the Selection beyond
//               its settings and root.
//   walking     threads_[0] (walk): lists the tree through walk_tree_ahead
//               and appends the selected files (listed); settle runs on it
//               too. The listers that walk_tree_ahead starts touch nothing
//               here.
//   workers     threads_[1..] (work): take the appended files in order and
//               prepare them (read, repair, record the messages, stage).
//   closers     Closer's threads: close the originals handed to keep.
//   watcher     the interrupt watch's thread: calls interrupt (sets
//               cancelled_, wakes everyone) and, when the committing thread
//               is stuck in a write for good, seize.
//
// Fields of Pipeline:
//   root_, selection_, watch_, writes_, slots_, threads_, thread_count_,
//   listers_, closing_, staging_: set before any other thread starts,
//   constant until stop() has joined them. Workers read selection_.settings
//   only.
//   mutex_ guards paused_, busy_workers_ and the sleeping on work_, room_,
//   commit_ and idle_ (every predicate is looked at under it). The counts
//   below are atomic (sequentially consistent unless marked relaxed) so that
//   a file is handed on without it:
//     appended_        written by the walking thread only; read by all.
//     taken_           written under mutex_ by workers and by the
//                      committing thread (a file nobody took); read anywhere.
//     committed_       written by the committing thread only; read by the
//                      walk (room), workers (fits, read_after).
//     held_            added to and taken from by workers (their file's
//                      bytes) and by the committing thread (a file done, or
//                      given up in let_go); always added before the old
//                      amount goes, so nobody sees less than is held.
//     idle_workers_    written under mutex_ by workers; read without it.
//     walk_waiting_    written under mutex_ by the walk; read by the
//                      committing thread without it.
//     commit_waiting_  written under mutex_ by the committing thread; read by
//                      the walk and workers without it.
//     walk_done_       set once by the walk, after walk_outcome_ (the walk's
//                      own until then); then appended_ is final.
//     cancelled_       set by the committing thread, interrupt (watcher) and
//                      stop(); read by all.
//   A thread that goes to sleep says so under mutex_ and looks again; one
//   that changes a count looks afterwards whether anybody sleeps on it and
//   wakes it through wake() (both in the one order of sequentially
//   consistent atomics, so one of the two sees the other).
//   stage_mutex_ guards staging_paused_, staging_now_, and a slot's staged
//   file from a worker's swap into it until the slot is ready.
//   The committing thread's own: let_go_, stage_no_more_, replaced_, chains_.
//   walk_out_of_memory_: the walking thread's own.
//   closer_: Closer's fields are guarded by its own mutex_.
//
// A slot's contents (all but `state`) belong to the walk until appended_
// passes it, then to whoever set it `taken` (under mutex_) until it stores
// `ready`, then to the committing thread, which renews it before committed_
// passes it; the walk reuses it only once committed_ has (it stays less
// than kAheadFiles ahead). Two exceptions, each with the workers stopped:
// let_go (committing thread) first sets paused_ and waits until no worker
// is busy and no file is being staged; then every slot between the one at
// its turn and taken_ is ready and it gives up their files, while the walk
// only fills slots past appended_. seize (watcher) waits, under
// stage_mutex_, until no file is being staged and removes every slot's
// staged file; the committing thread, stuck in its console write for good,
// never gets back to them.
//
// A write back that lacked room calls release_room on the committing
// thread: let_go, as above, and the closer's release_room, which only waits
// under the closer's mutex until its threads have closed what they were
// handed. settle (walking thread) waits until committed_ reaches what it
// listed, then has the closer do the same; it touches no slot.

namespace {

enum class SlotState { queued, taken, ready };

// One selected file on its way from the listing to the console.
struct Slot {
    // Set by the walk before the slot is appended, by whoever takes it
    // (under the pipeline's mutex_), and to `ready` by the worker when done;
    // the rest belongs to one thread at a time (the head of this file).
    std::atomic<SlotState> state{SlotState::queued};
    char* path = nullptr; // mem_alloc copy of the entry's path
    bool is_link = false;
    std::uint64_t size = 0;
    unsigned long long reserved = 0; // bytes counted against kAheadBytes
    // The files committed when a worker took it, before it read it: a write
    // back from then on may have replaced what it read.
    long read_after = 0;
    PreparedFile prepared;
    ConsoleRecord record; // what preparing printed, when a worker did it

    Slot() = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { mem_free(path); }
};

// Files listed per wake-up of a sleeping worker.
constexpr long kWakeEvery = 8;
// Room the walk waits for once it is kAheadFiles ahead: woken for every
// file written back, it would cost the committing thread a wake-up each.
constexpr long kRefill = 64;

template <class T> void renew(T& object) {
    object.~T();
    new (&object) T();
}

// Closes the originals that write backs replaced, off the committing
// thread: on ext4 that close frees the old text's blocks, which costs more
// than writing the new text. A kill at any moment loses nothing by it: the
// names already hold the new texts, and the system frees the rest.
class Closer final : public ReplacedCloser {
  public:
    Closer() = default;
    Closer(const Closer&) = delete;
    Closer& operator=(const Closer&) = delete;
    ~Closer() { stop(); }

    // False when not even one thread could be had.
    bool start() {
        for (std::thread& thread : threads_) {
            try {
                thread = std::thread(&Closer::run, this);
            } catch (const std::exception&) {
                break;
            }
        }
        return threads_[0].joinable();
    }
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        more_.notify_all();
        for (std::thread& thread : threads_) {
            if (thread.joinable())
                thread.join();
        }
    }
    void keep(std::intptr_t handle) override {
        bool kept = false;
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (count_ < held_at_most_) {
                handles_[(first_ + count_++) % kHeld] = handle;
                kept = kept_ = true;
                // A closer is woken for a few handles at a time: a wake-up
                // for each would cost the committing thread more than the
                // close it spares it. One that is awake takes them all.
                wake = count_ % kWakeFor == 0 || count_ == held_at_most_;
            }
        }
        if (wake)
            more_.notify_one();
        if (!kept)
            close_replaced(handle); // falling behind: no more open files than this
    }
    // Closes every handle kept so far; true when any was kept since the
    // last call, which may have held the room that a write back lacked even
    // if it is closed by now.
    bool release_room() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (count_ > 0)
            more_.notify_all();
        done_.wait(lock, [&] { return count_ == 0 && busy_ == 0; });
        const bool kept = kept_;
        kept_ = false;
        return kept;
    }

  private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            more_.wait(lock, [&] { return count_ > 0 || stopping_; });
            if (count_ == 0)
                return; // stopping
            const std::intptr_t handle = handles_[first_];
            first_ = (first_ + 1) % kHeld;
            --count_;
            ++busy_;
            lock.unlock();
            close_replaced(handle);
            lock.lock();
            if (--busy_ == 0 && count_ == 0)
                done_.notify_all();
        }
    }

    static constexpr long kHeld = 64;
    static constexpr long kWakeFor = 8;
    // An eighth of the files the process may open, so that the file at its
    // turn finds descriptors beside what is held.
    const long held_at_most_ = kHeld < open_files_allowed() / 8 ? kHeld : open_files_allowed() / 8;
    // Freeing the blocks of one file after another on one thread fell
    // behind the write backs (measured, bench/README.md).
    std::thread threads_[4];
    std::mutex mutex_;
    std::condition_variable more_;
    std::condition_variable done_;
    std::intptr_t handles_[kHeld] = {};
    long first_ = 0;
    long count_ = 0;
    long busy_ = 0; // handles being closed
    bool kept_ = false;
    bool stopping_ = false;
};

class Pipeline final : private RoomKeeper {
  public:
    Pipeline(const char* root, Selection& selection, InterruptWatch* watch)
        : root_(root), selection_(selection), watch_(watch) {
        for (long& first : chains_)
            first = -1;
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;
    ~Pipeline();

    // False when the slots or the walking thread cannot be had; whatever was
    // started is stopped again.
    bool start(long workers);
    WalkOutcome commit_all();
    // Ends the run at the next file's turn, as a failing file does; called
    // from another thread.
    static void interrupt(void* context);
    // Removes every staged file, for good, while the committing thread is
    // stuck in a write; called from another thread.
    static void seize(void* context);

  private:
    static WalkVerdict listed(void* context, DirEntry& entry);
    static void settle(void* context);
    void walk();
    void work();
    void prepare_ahead(Slot& slot);
    WalkVerdict commit_prepared(Slot& slot);
    WalkVerdict patch_here(Slot& slot);
    WalkVerdict finish(Slot& slot);
    void resume();
    void let_go();
    static bool make_room(void* context);
    bool replaced_since(const FileIdentity& identity, long since) const;
    // Whether the file a worker read is still the one the path names, as
    // it was read: the plain walk reads it only now.
    static bool still_as_read(const Slot& slot);
    void remember_replaced(const Slot& slot, long index);
    void stage(Slot& slot);
    void stop();

    // What a write back that failed for want of room is tried again
    // without: the originals the closer holds, the staged temporary files
    // and the files read ahead of the one being written back (let_go:
    // staging stops, the files ahead are done again at their turns, and it
    // starts again after that write back).
    bool release_room() override {
        // A disk this close to full would be filled again by the next files
        // staged and the originals left to the closers, and each write back
        // would let them go once more: the rest of the run writes each file
        // whole at its turn and closes its original, as -j 1 does.
        stage_no_more_ = true;
        if (let_go_)
            return closer_.release_room();
        let_go();
        return true;
    }
    WriteBackAid aid() {
        WriteBackAid aid;
        aid.closer = closing_ && !stage_no_more_ ? &closer_ : nullptr;
        aid.room = this;
        return aid;
    }

    Slot& at(long index) { return slots_[index % kAheadFiles]; }
    bool fits(long index) {
        return index == committed_ || held_ + reservation(at(index).size) <= kAheadBytes;
    }
    // What a file being repaired counts: three times its size for the
    // texts, and what its messages may take before the file is left to its
    // turn (see record_limit).
    static unsigned long long reservation(std::uint64_t size) {
        return 3 * size + record_limit(size);
    }
    // The messages a worker keeps for a file: its size again and 64 KiB. A
    // file that prints more is done again at its turn, printing as it goes.
    static std::size_t record_limit(std::uint64_t size) {
        return static_cast<std::size_t>(size) + (64 << 10);
    }
    // Wakes whoever sleeps on `cv`. Taking the mutex first makes sure that a
    // sleeper that saw the old state is waiting already and gets the call.
    void wake(std::condition_variable& cv, bool all) {
        { std::lock_guard<std::mutex> lock(mutex_); }
        if (all)
            cv.notify_all();
        else
            cv.notify_one();
    }
    // A worker sleeps while files wait to be taken (the bytes ran out, or
    // they were not worth a wake-up yet): worth one when there are several,
    // or when the committing thread will soon want them.
    void wake_idle_worker() {
        if (idle_workers_ == 0)
            return;
        const long next = taken_;
        const long waiting = appended_ - next;
        if (waiting > 0 && (waiting >= kWakeEvery || next - committed_ < kWakeEvery))
            wake(work_, false);
    }
    static unsigned long long held_by(const Slot& slot) {
        unsigned long long bytes = slot.record.bytes();
        if (slot.prepared.write_back)
            bytes += std::strlen(slot.prepared.source.text) + 1 + slot.prepared.tail_size;
        return bytes;
    }

    bool stopping() { return cancelled_ || (watch_ && watch_->interrupted()); }
    // The plain run ends by SIGPIPE in the write that meets a closed pipe,
    // before the file's write back.
    bool output_cut() { return watch_ && watch_->output_cut(); }

    const char* root_;
    Selection& selection_;
    InterruptWatch* watch_;
    const bool writes_ = selection_.settings.write;

    Slot* slots_ = nullptr;
    std::thread* threads_ = nullptr;
    Closer closer_;
    bool closing_ = false; // the closer runs
    // Workers write the temporary files of the write backs ahead, so that
    // the committing thread only renames them: only with the closer, which
    // the staged originals are handed to.
    bool staging_ = false;
    // Guarded by stage_mutex_ (see the head of this file).
    std::mutex stage_mutex_;
    std::condition_variable staged_; // the committing thread: staging has paused
    bool staging_paused_ = false;
    // Committing thread only: a write back lacked room; staging and the
    // closers stay off.
    bool stage_no_more_ = false;
    long staging_now_ = 0; // workers staging
    long thread_count_ = 0;
    long listers_ = 0; // threads listing directories ahead of the walk

    // Who writes and reads each of these: the block at the head of this
    // file.
    std::mutex mutex_;
    std::condition_variable work_;   // workers: a file to take, room, the end
    std::condition_variable room_;   // the walk: room for another file
    std::condition_variable commit_; // the committing thread: a file ready
    std::atomic<long> appended_{0};  // files listed (the walk)
    std::atomic<long> taken_{0};     // files given to a worker, in order
    std::atomic<long> committed_{0}; // files written back and told
    std::atomic<unsigned long long> held_{0};
    // Who sleeps, so that nobody is woken for nothing: a wake-up costs more
    // than a small file's repairs.
    std::atomic<long> idle_workers_{0};
    std::atomic<bool> walk_waiting_{false}; // the walk waits for room
    std::atomic<long> commit_waiting_{-1};  // the file the committing thread waits for
    std::atomic<bool> walk_done_{false};
    WalkOutcome walk_outcome_ = WalkOutcome::finished; // set before walk_done_
    bool walk_out_of_memory_ = false;                  // the walk's own
    std::atomic<bool> cancelled_{false};
    // For the file being committed, the threads ahead let go of what they
    // hold: no worker takes a file (`paused_`, under the mutex) and the
    // committing thread waits on `idle_` until none is busy; staged files,
    // unclosed originals and the files read ahead are given up
    // (`let_go_`, the committing thread's own). Both end with the file.
    bool paused_ = false;
    long busy_workers_ = 0; // under the mutex
    std::condition_variable idle_;
    bool let_go_ = false;

    // Only the committing thread: the files that the last kAheadFiles write
    // backs replaced, by the index of the file that replaced them, and
    // chained by identity, so that the file at its turn asks only whether
    // one of the write backs since its read replaced what it read. Older
    // ones came before the read: a worker takes a file less than
    // kAheadFiles after the last committed one.
    struct Replaced {
        FileIdentity identity;
        long index = -1; // none
        long next = -1;  // the ring's entry of the next one in the chain
    };
    static constexpr long kChains = 2 * kAheadFiles;
    static long chain_of(const FileIdentity& identity) {
        return static_cast<long>((identity.index ^ (identity.device * 0x9e3779b97f4a7c15ull)) %
                                 kChains);
    }
    Replaced replaced_[kAheadFiles];
    long chains_[kChains];
};

Pipeline::~Pipeline() {
    stop();
    if (threads_) {
        for (long i = 0; i < thread_count_; ++i)
            threads_[i].~thread();
        mem_free(threads_);
    }
    if (slots_) {
        for (long i = 0; i < kAheadFiles; ++i)
            slots_[i].~Slot();
        mem_free(slots_);
    }
}

void Pipeline::stop() {
    if (closing_) {
        closer_.release_room();
        closer_.stop();
        closing_ = false;
    }
    cancelled_ = true;
    wake(work_, true);
    wake(room_, true);
    for (long i = 0; i < thread_count_; ++i) {
        if (threads_[i].joinable())
            threads_[i].join();
    }
}

bool Pipeline::start(long workers) {
    slots_ = static_cast<Slot*>(mem_alloc(sizeof(Slot) * kAheadFiles));
    threads_ = static_cast<std::thread*>(mem_alloc(sizeof(std::thread) * (workers + 1)));
    if (!slots_ || !threads_) {
        mem_free(slots_);
        mem_free(threads_);
        slots_ = nullptr;
        threads_ = nullptr;
        return false;
    }
    for (long i = 0; i < kAheadFiles; ++i)
        new (&slots_[i]) Slot();
    for (long i = 0; i <= workers; ++i)
        new (&threads_[i]) std::thread();
    thread_count_ = workers + 1;
    // Listing and reading share the cores; more listers than half the
    // workers only crowd them (measured, bench/README.md). Each holds a
    // folder open while it lists, which the file at its turn may lack:
    // they hold no more than a sixteenth of the files the process may
    // open (none under a tight limit: the walk lists each folder itself).
    listers_ = (workers + 1) / 2;
    if (listers_ > open_files_allowed() / 16)
        listers_ = open_files_allowed() / 16;
    // Before the workers start, which look whether to stage.
    if (writes_ && closer_.start()) {
        closing_ = true;
        staging_ = true;
    }
    try {
        threads_[0] = std::thread(&Pipeline::walk, this);
    } catch (const std::exception&) {
        return false;
    }
    // Fewer workers than asked for still work: the committing thread
    // prepares every file that nobody took.
    try {
        for (long i = 1; i <= workers; ++i)
            threads_[i] = std::thread(&Pipeline::work, this);
    } catch (const std::exception&) {
    }
    return true;
}

WalkVerdict Pipeline::listed(void* context, DirEntry& entry) {
    Pipeline& pipeline = *static_cast<Pipeline*>(context);
    if (pipeline.cancelled_.load(std::memory_order_relaxed))
        return WalkVerdict::stop;
    if (!is_selected(pipeline.selection_, entry))
        return WalkVerdict::go_on;
    char* path = mem_strdup(entry.path);
    if (!path) {
        pipeline.walk_out_of_memory_ = true;
        return WalkVerdict::stop;
    }
    const long index = pipeline.appended_.load(std::memory_order_relaxed); // only here
    if (index - pipeline.committed_ >= kAheadFiles) {
        std::unique_lock<std::mutex> lock(pipeline.mutex_);
        pipeline.walk_waiting_ = true;
        pipeline.room_.wait(lock, [&] {
            return pipeline.cancelled_ || index - pipeline.committed_ <= kAheadFiles - kRefill;
        });
        pipeline.walk_waiting_ = false;
    }
    if (pipeline.cancelled_) {
        mem_free(path);
        return WalkVerdict::stop;
    }
    Slot& slot = pipeline.at(index);
    slot.path = path;
    slot.is_link = entry.is_link;
    slot.size = (static_cast<std::uint64_t>(entry.size_high) << 32) | entry.size_low;
    slot.state.store(SlotState::queued, std::memory_order_relaxed);
    pipeline.appended_ = index + 1;
    if (pipeline.commit_waiting_ == index)
        pipeline.wake(pipeline.commit_, false);
    // Woken in turns of several files: a worker then takes one after the
    // other without sleeping in between.
    if (pipeline.idle_workers_ > 0 && (index + 1 - pipeline.taken_) % kWakeEvery == 0)
        pipeline.wake(pipeline.work_, false);
    return WalkVerdict::go_on;
}

// For the walk, before it tries again a directory it could not open: every
// file listed so far is done and the replaced originals are closed, so
// that the run holds no more descriptors and memory than the plain run does
// when it lists that directory.
void Pipeline::settle(void* context) {
    Pipeline& pipeline = *static_cast<Pipeline*>(context);
    const long listed = pipeline.appended_.load(std::memory_order_relaxed); // only the walk's
    {
        std::unique_lock<std::mutex> lock(pipeline.mutex_);
        pipeline.walk_waiting_ = true;
        pipeline.room_.wait(lock,
                            [&] { return pipeline.cancelled_ || pipeline.committed_ == listed; });
        pipeline.walk_waiting_ = false;
    }
    pipeline.closer_.release_room();
}

void Pipeline::walk() {
    WalkOutcome outcome = walk_tree_ahead(root_, listers_, listed, this, settle);
    // A path that could not be kept fails the walk, as one that could not
    // be listed does.
    walk_outcome_ = walk_out_of_memory_ ? WalkOutcome::failed : outcome;
    walk_done_ = true;
    wake(work_, true);
    wake(commit_, false);
}

void Pipeline::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idle_workers_;
        // walk_done_ before appended_: once the walk is done, the count is
        // final.
        work_.wait(lock, [&] {
            return cancelled_ || (walk_done_ && taken_ == appended_) ||
                   (!paused_ && taken_ < appended_ && fits(taken_));
        });
        --idle_workers_;
        if (cancelled_ || taken_ == appended_)
            return;
        const long index = taken_;
        taken_ = index + 1;
        ++busy_workers_;
        Slot& slot = at(index);
        slot.state.store(SlotState::taken, std::memory_order_relaxed);
        slot.read_after = committed_;
        slot.reserved = reservation(slot.size);
        held_ += slot.reserved;
        lock.unlock();

        prepare_ahead(slot);

        // Added before the old count goes, so that nobody sees less than is
        // held.
        const unsigned long long holding = held_by(slot);
        held_ += holding;
        held_ -= slot.reserved;
        slot.reserved = holding;
        slot.state = SlotState::ready;
        if (commit_waiting_ == index)
            wake(commit_, false);
        // What the file holds now is usually less than was counted for it.
        wake_idle_worker();
        lock.lock();
        if (--busy_workers_ == 0 && paused_)
            idle_.notify_all();
    }
}

void Pipeline::prepare_ahead(Slot& slot) {
    slot.record.limit_to(record_limit(slot.size));
    console_record_to(&slot.record);
    prepare_selected(selection_, slot.path, slot.is_link, false, slot.prepared);
    console_record_to(nullptr);
    if (slot.record.outgrown()) {
        // Done again at its turn: nothing of this is needed.
        renew(slot.prepared);
    } else if (!slot.prepared.write_back) {
        // Nothing to write: only the messages are needed.
        renew(slot.prepared.source);
        renew(slot.prepared.kept);
    } else if (staging_) {
        stage(slot);
    }
}

void Pipeline::stage(Slot& slot) {
    {
        std::lock_guard<std::mutex> lock(stage_mutex_);
        if (staging_paused_)
            return;
        ++staging_now_;
    }
    StagedReplacement staged;
    stage_file(slot.path, slot.prepared, staged);
    std::lock_guard<std::mutex> lock(stage_mutex_);
    // Made while the committing thread waited to go without any: gone
    // before it goes on.
    if (staging_paused_)
        staged.discard();
    else
        slot.prepared.staged.swap(staged);
    if (--staging_now_ == 0 && staging_paused_)
        staged_.notify_one();
}

// What the threads ahead hold may be what the file at its turn lacks:
// descriptors, memory, room on the disk. Given up, the file gets what the
// plain run would have; the files ahead are done again at their turns.
void Pipeline::let_go() {
    if (let_go_)
        return;
    let_go_ = true;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        paused_ = true;
        idle_.wait(lock, [&] { return busy_workers_ == 0; });
    }
    {
        std::unique_lock<std::mutex> lock(stage_mutex_);
        staging_paused_ = true;
        staged_.wait(lock, [&] { return staging_now_ == 0; });
    }
    closer_.release_room();
    // No worker is busy: every file taken after the one being committed
    // is ready. Renewed, it is read again at its turn.
    const long current = committed_;
    for (long index = current + 1; index < taken_; ++index) {
        Slot& slot = at(index);
        renew(slot.prepared);
        renew(slot.record);
        held_ -= slot.reserved;
        slot.reserved = 0;
    }
}

bool Pipeline::make_room(void* context) {
    Pipeline& pipeline = *static_cast<Pipeline*>(context);
    if (pipeline.let_go_)
        return false;
    pipeline.let_go();
    return true;
}

bool Pipeline::replaced_since(const FileIdentity& identity, long since) const {
    for (long at = chains_[chain_of(identity)]; at >= 0; at = replaced_[at].next) {
        if (replaced_[at].index >= since && replaced_[at].identity == identity)
            return true;
    }
    return false;
}

void Pipeline::remember_replaced(const Slot& slot, long index) {
    Replaced& entry = replaced_[index % kAheadFiles];
    if (entry.index >= 0) {
        // The write back kAheadFiles before this one: no file read after it
        // is still to commit.
        long* link = &chains_[chain_of(entry.identity)];
        while (*link != index % kAheadFiles)
            link = &replaced_[*link].next;
        *link = entry.next;
    }
    entry.identity = slot.prepared.identity;
    entry.index = index;
    long& first = chains_[chain_of(entry.identity)];
    entry.next = first;
    first = index % kAheadFiles;
}

// The file as the plain walk does it, at the moment the walk's order
// reaches it: the console sees its messages as they are printed.
WalkVerdict Pipeline::patch_here(Slot& slot) {
    // Removed or renamed away since its folder was listed ahead: the plain
    // walk, which lists the folder only now, never meets the name.
    if (name_gone(slot.path)) {
        resume();
        return WalkVerdict::go_on;
    }
    prepare_selected(selection_, slot.path, slot.is_link, true, slot.prepared, &Pipeline::make_room,
                     this);
    if (output_cut())
        return WalkVerdict::stop;
    return finish(slot);
}

WalkVerdict Pipeline::commit_prepared(Slot& slot) {
    // Done again here whatever the worker could not see as the plain walk
    // sees it at this moment: a record short of memory or past its room,
    // memory that ran out while repairing, a file it could not read (which
    // may be there now, or lacked what the threads ahead held), a file to
    // write back that was changed, replaced or removed since it was read
    // (one with nothing to write is left as it is: a look at each would
    // cost the run over the repaired tree half its time again, but one
    // that failed is looked at, since the user may have mended it since),
    // and a file that a write back since its read replaced (a second name
    // of the same file). The look at the file to write back sees most of
    // those too (a link now leads to the new file; a hard link cut by the
    // rename changed its count), but not a rewrite in place that kept the
    // size within the times' resolution; a file with nothing to write read
    // before an earlier name of it was replaced would have had the same
    // repairs to write. The record is asked for both: one look in a small
    // table.
    const PreparedFile& prepared = slot.prepared;
    // Short of memory or descriptors, maybe for what the threads ahead held:
    // done again without them.
    const bool short_of_room = (!slot.record.complete() && !slot.record.outgrown()) ||
                               prepared.outcome.failure == FileFailure::no_memory ||
                               prepared.read.lacked_room;
    if (short_of_room)
        let_go();
    bool again = short_of_room || slot.record.outgrown() || !prepared.identified ||
                 ((prepared.write_back || prepared.outcome.failure != FileFailure::none) &&
                  !still_as_read(slot));
    if (!again && writes_)
        again = replaced_since(prepared.identity, slot.read_after);
    // A form that writes nothing does a file again that an earlier file
    // would have rewritten, to see the text the run would find.
    if (!again && !writes_)
        again = selection_.written.knows(prepared.identity);
    if (again) {
        renew(slot.prepared);
        renew(slot.record);
        return patch_here(slot);
    }
    console_replay(slot.record);
    renew(slot.record);
    if (output_cut())
        return WalkVerdict::stop;
    return finish(slot);
}

bool Pipeline::still_as_read(const Slot& slot) {
    FileState now;
    return state_of_file(slot.path, &now) && now == slot.prepared.read.state;
}

WalkVerdict Pipeline::finish(Slot& slot) {
    const bool replacing = slot.prepared.write_back;
    const WalkVerdict verdict = finish_selected(selection_, slot.path, slot.prepared, aid());
    // The file at its turn is the committed_-th (only this thread moves it).
    if (replacing && slot.prepared.identified)
        remember_replaced(slot, committed_.load(std::memory_order_relaxed));
    resume();
    return verdict;
}

// After a file's turn, the threads that were let go of go on ahead.
void Pipeline::resume() {
    if (let_go_) {
        let_go_ = false;
        {
            std::lock_guard<std::mutex> lock(stage_mutex_);
            staging_paused_ = stage_no_more_;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            paused_ = false;
        }
        work_.notify_all();
    }
}

WalkOutcome Pipeline::commit_all() {
    for (long index = 0;; ++index) {
        if (stopping())
            return WalkOutcome::stopped; // interrupted
        Slot& slot = at(index);
        bool here = false;
        if (index >= appended_ || slot.state != SlotState::ready) {
            std::unique_lock<std::mutex> lock(mutex_);
            commit_waiting_ = index;
            commit_.wait(lock, [&] { return cancelled_ || walk_done_ || index < appended_; });
            if (cancelled_)
                return WalkOutcome::stopped;
            if (index >= appended_) {
                commit_waiting_ = -1;
                return walk_outcome_;
            }
            if (slot.state == SlotState::queued) {
                // Nobody has taken it (every worker busy, or none started):
                // the next to take is this one, since workers take in order.
                taken_ = index + 1;
                slot.state = SlotState::taken;
                here = true;
            } else {
                commit_.wait(lock, [&] { return cancelled_ || slot.state == SlotState::ready; });
                if (cancelled_)
                    return WalkOutcome::stopped;
            }
            commit_waiting_ = -1;
        }

        const WalkVerdict verdict = here ? patch_here(slot) : commit_prepared(slot);

        held_ -= slot.reserved;
        renew(slot);
        committed_ = index + 1;
        if (verdict == WalkVerdict::stop) {
            cancelled_ = true;
            wake(work_, true);
            wake(room_, false);
            return WalkOutcome::stopped;
        }
        if (walk_waiting_ && appended_ - committed_ <= kAheadFiles - kRefill)
            wake(room_, false);
        wake_idle_worker();
    }
}

} // namespace

void Pipeline::interrupt(void* context) {
    Pipeline& pipeline = *static_cast<Pipeline*>(context);
    pipeline.cancelled_ = true;
    pipeline.wake(pipeline.work_, true);
    pipeline.wake(pipeline.room_, true);
    pipeline.wake(pipeline.commit_, true);
}

void Pipeline::seize(void* context) {
    Pipeline& pipeline = *static_cast<Pipeline*>(context);
    // The committing thread stays in its write: no staged file is its own
    // any more, and none is made from now on.
    std::unique_lock<std::mutex> lock(pipeline.stage_mutex_);
    pipeline.staging_paused_ = true;
    pipeline.staged_.wait(lock, [&] { return pipeline.staging_now_ == 0; });
    for (long i = 0; pipeline.slots_ && i < kAheadFiles; ++i)
        pipeline.slots_[i].prepared.staged.discard();
}

bool walk_in_parallel(const char* root, Selection& selection, long threads, InterruptWatch* watch,
                      WalkOutcome* outcome) {
    threads = fit_threads_to_memory(threads);
    // The plain run holds at most six descriptors at once (the standard
    // streams, and the folder, the file and the temporary file of a write
    // back); the walk listing a folder ahead may hold one more at that
    // moment, which nothing gives back. Under fewer than eight the run is
    // the plain one.
    constexpr long kLeastDescriptors = 8;
    if (threads < 2 || open_files_allowed() < kLeastDescriptors)
        return false;
    void* block = mem_alloc(sizeof(Pipeline));
    if (!block)
        return false;
    Pipeline* pipeline = new (block) Pipeline(root, selection, watch);
    if (watch)
        watch->attach(&Pipeline::interrupt, &Pipeline::seize, pipeline);
    const bool started = pipeline->start(workers_for(threads));
    if (started)
        *outcome = pipeline->commit_all();
    if (watch)
        watch->detach();
    pipeline->~Pipeline(); // no temporary file is left after this
    mem_free(block);
    return started;
}
