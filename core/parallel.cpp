/*
 * Runs the pieces of a parallel loop on the calling thread and a set of waiting workers. Each job
 * gives every participant a contiguous range of pieces behind an atomic cursor; a thread empties
 * its own range, then helps with the others. The job word in job_ announces the work, and busy_
 * counts the workers still in it, so run_erased returns only once it reaches zero. A requested
 * stop lets pieces already begun finish and keeps further ones from being taken.
 */
#include "parallel.h"

#include <system_error>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Long enough to span the calling thread's serial work between the jobs of a fit and a
// piece that keeps it late: a sleeping worker costs tens of microseconds to wake, and
// the wakers queue on the mutex.
constexpr std::chrono::microseconds SPIN_TIME{1000};

inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Spins until done() holds or SPIN_TIME has passed; true when it holds.
template <typename Done>
bool spin_until(const Done& done)
{
    const auto until = std::chrono::steady_clock::now() + SPIN_TIME;
    for (;;) {
        // The clock is read once per 64 checks, which keeps the check itself frequent.
        for (int i = 0; i < 64; ++i) {
            if (done())
                return true;
            relax();
        }
        if (std::chrono::steady_clock::now() >= until)
            return done();
    }
}

}  // namespace

// hardware_concurrency may return 0 when the count is unknown; a positive thread count then turns
// spinning off and waits go straight to the condition variables.
Workers::Workers(int32_t threads, StopQuery stop)
    : stop_(stop), last_poll_(std::chrono::steady_clock::now()),
      spin_(static_cast<unsigned>(threads) <= std::thread::hardware_concurrency()),
      cursors_(std::max(threads, 1))
{
    for (int32_t t = 1; t < threads; ++t) {
        try {
            threads_.emplace_back([this, t] { worker_loop(t); });
        } catch (const std::system_error&) {
            // Carries on with the threads that did start.
            break;
        }
    }
}

Workers::~Workers()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        exiting_.store(true);
    }
    start_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

// The stop flag is sticky: once it is set, later calls of run_erased return at once.
bool Workers::stop_requested()
{
    last_poll_ = std::chrono::steady_clock::now();
    if (stop_.should_stop != nullptr && stop_.should_stop(stop_.context))
        stopped_.store(true, std::memory_order_relaxed);
    return stopped();
}

void Workers::poll_when_due()
{
    if (std::chrono::steady_clock::now() - last_poll_ >= POLL_INTERVAL)
        stop_requested();
}

void Workers::run_erased(int32_t pieces, void (*call)(const void*, int32_t), const void* piece)
{
    if (pieces <= 0 || stopped())
        return;
    if (threads_.empty() || pieces == 1) {
        for (int32_t i = 0; i < pieces && !stopped(); ++i) {
            call(piece, i);
            poll_when_due();
        }
        return;
    }
    const int32_t taking_part = std::min(pieces, count());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        call_ = call;
        piece_ = piece;
        // The 64-bit t keeps t * pieces from overflowing. Ten pieces for four threads start at 0,
        // 2, 5 and 7, so the ranges hold 2, 3, 2 and 3.
        for (int64_t t = 0; t < taking_part; ++t) {
            cursors_[t].next.store(static_cast<int32_t>(t * pieces / taking_part), std::memory_order_relaxed);
            cursors_[t].end = static_cast<int32_t>((t + 1) * pieces / taking_part);
        }
        busy_.store(taking_part - 1, std::memory_order_relaxed);
        const uint64_t jobs = (job_.load(std::memory_order_relaxed) >> JOB_SHIFT) + 1;
        // The running job number makes the word differ from the last one even with equal
        // taking_part. The release store publishes the call, cursors and busy_ to workers that
        // acquire it.
        job_.store(jobs << JOB_SHIFT | static_cast<uint64_t>(taking_part), std::memory_order_release);
    }
    start_.notify_all();
    take_pieces(0, taking_part);
    const auto all_done = [this] { return busy_.load(std::memory_order_acquire) == 0; };
    if (spin_ && spin_until(all_done))
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, all_done);
}

bool Workers::take_from(int32_t owner, int32_t thread)
{
    Cursor& c = cursors_[owner];
    while (!stopped()) {
        if (c.next.load(std::memory_order_relaxed) >= c.end)
            return true;
        // Several threads may pass the test above together, so the claimed index is checked again.
        const int32_t i = c.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= c.end)
            return true;
        call_(piece_, i);
        // Only the calling thread, number 0, polls, so last_poll_ is not shared with workers.
        if (thread == 0)
            poll_when_due();
    }
    return false;
}

void Workers::take_pieces(int32_t thread, int32_t taking_part)
{
    for (int32_t k = 0; k < taking_part; ++k)
        if (!take_from((thread + k) % taking_part, thread))
            return;
}

void Workers::worker_loop(int32_t thread)
{
    uint64_t seen = 0;
    for (;;) {
        const auto started = [&] { return exiting_.load() || job_.load(std::memory_order_acquire) != seen; };
        if (!(spin_ && spin_until(started))) {
            std::unique_lock<std::mutex> lock(mutex_);
            start_.wait(lock, started);
        }
        if (exiting_.load())
            return;
        seen = job_.load(std::memory_order_acquire);
        // A thread that takes no part must not touch the job: it may end and the next
        // one begin at any moment.  One that does holds the job open until it is done.
        const int32_t taking_part = static_cast<int32_t>(seen & ((uint64_t{1} << JOB_SHIFT) - 1));
        if (thread >= taking_part)
            continue;
        take_pieces(thread, taking_part);
        if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            // Taking the mutex keeps the notification from falling between the caller's check of
            // busy_ and its sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_one();
        }
    }
}
