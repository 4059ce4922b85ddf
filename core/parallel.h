// A fixed set of threads kept for one call, for loops whose pieces are independent:
// each piece computes values of its own (samples, rows, candidates, new samples) with
// every sum in its fixed order, so results do not depend on how many threads there are
// or on which thread ran which piece.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// The host's "should this command stop?", asked only from the calling thread.
struct StopQuery {
    bool (*should_stop)(void* context);  // null: never
    void* context;
};

// More than this many threads are refused by the callers' checks.
constexpr int32_t MAX_THREADS = 1024;

class Workers {
public:
    // threads - 1 threads are started; the calling thread is the last one.  If the
    // system refuses a thread, the ones started so far do the work.
    Workers(int32_t threads, StopQuery stop);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    int32_t count() const { return static_cast<int32_t>(threads_.size()) + 1; }

    // Calls piece(i) for every i < pieces and returns when all have run (which thread
    // runs which piece: cursors_ below).  While it works, the calling thread asks the
    // stop query every POLL_INTERVAL; once a stop is asked for, no further piece starts
    // (see stopped()).
    template <typename Piece>
    void run(int32_t pieces, const Piece& piece)
    {
        run_erased(pieces, [](const void* p, int32_t i) { (*static_cast<const Piece*>(p))(i); }, &piece);
    }

    // Asks the stop query now; true once a stop has been asked for.
    bool stop_requested();
    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

private:
    static constexpr std::chrono::milliseconds POLL_INTERVAL{20};

    void run_erased(int32_t pieces, void (*call)(const void*, int32_t), const void* piece);
    void take_pieces(int32_t thread, int32_t taking_part);
    bool take_from(int32_t owner, int32_t thread);
    void poll_when_due();
    void worker_loop(int32_t thread);

    StopQuery stop_;
    std::chrono::steady_clock::time_point last_poll_;
    std::atomic<bool> stopped_{false};
    std::vector<std::thread> threads_;
    // Threads spin briefly before they sleep, while the next job or the end of this one
    // is likely close; not when there are more threads than processors.
    bool spin_;

    std::mutex mutex_;
    std::condition_variable start_, done_;
    // The current job's word: the count of jobs handed out, shifted up by JOB_SHIFT bits,
    // above the number of threads that take part in it.
    static constexpr int JOB_SHIFT = 16;
    static_assert(MAX_THREADS < (1 << JOB_SHIFT), "the threads taking part fit below the job count");
    std::atomic<uint64_t> job_{0};
    std::atomic<int32_t> busy_{0};  // workers taking part not yet done with the current job
    std::atomic<bool> exiting_{false};

    // The current job.
    void (*call_)(const void*, int32_t) = nullptr;
    const void* piece_ = nullptr;
    // Of p pieces, the first P = min(p, T) threads take part, the others sit the job out
    // (so that a job of few pieces waits for few threads): thread t (the calling thread
    // is 0) first runs [t * p / P, (t + 1) * p / P) and then helps the others with
    // theirs.  Jobs over the same items in the same order give a thread nearly the same
    // items every time, so what it wrote in one job is still in its own caches when it
    // reads it in the next.
    struct alignas(64) Cursor {
        std::atomic<int32_t> next;
        int32_t end;
    };
    std::vector<Cursor> cursors_;
};

// The pieces of a loop over count items in runs of grain: piece i covers items
// [i * grain, piece_end(i, grain, count)).
inline int32_t piece_count(int32_t count, int32_t grain)
{
    return count <= 0 ? 0 : (count - 1) / grain + 1;
}

inline int32_t piece_end(int32_t piece, int32_t grain, int32_t count)
{
    const int32_t first = piece * grain;  // below count, so it cannot overflow
    return first + std::min(grain, count - first);
}

// A grain that is a multiple of `multiple` and no larger than `largest` (unless
// `largest` is below `multiple`): on one thread the largest such multiple, on more small
// enough for about four pieces per thread, so that uneven pieces even out, but not below
// `smallest` items, so that a piece outweighs the cost of handing it out.  On more
// threads than one the pieces then come in whole rounds where that lightens the most
// loaded thread: every thread's own run of pieces (Workers::run) covers as many items.
inline int32_t balanced_grain(int32_t count, int32_t threads, int32_t largest, int32_t multiple,
                              int64_t smallest = 1)
{
    // Callers start pieces on panel groups: the cap itself must be a multiple too.
    const int64_t top = std::max(largest / multiple * multiple, multiple);
    const auto fitted = [&](int64_t wanted) {
        return std::clamp<int64_t>((wanted + multiple - 1) / multiple * multiple, multiple, top);
    };
    if (threads == 1)
        return static_cast<int32_t>(top);
    const int64_t grain = fitted(std::max<int64_t>(count / (4 * static_cast<int64_t>(threads)) + 1, smallest));
    const auto most_loaded = [&](int64_t g) { return ((count + g - 1) / g + threads - 1) / threads * g; };
    const int64_t rounds = (count + grain - 1) / grain / threads;
    if (rounds == 0)
        return static_cast<int32_t>(grain);
    const int64_t even = fitted((count + rounds * threads - 1) / (rounds * threads));
    return static_cast<int32_t>(most_loaded(even) < most_loaded(grain) ? even : grain);
}

// The items a piece must hold so that it does about PIECE_WORK operations when each
// item costs `per_item`.
constexpr int64_t PIECE_WORK = 1 << 16;
inline int64_t items_for_work(int64_t per_item)
{
    return PIECE_WORK / std::max<int64_t>(per_item, 1) + 1;
}
