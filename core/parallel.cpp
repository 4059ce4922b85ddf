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

Workers::Workers(int32_t threads, StopQuery stop)
    : stop_(stop), last_poll_(std::chrono::steady_clock::now()),
      spin_(static_cast<unsigned>(threads) <= std::thread::hardware_concurrency())
{
    for (int32_t t = 1; t < threads; ++t) {
        try {
            threads_.emplace_back([this] { worker_loop(); });
        } catch (const std::system_error&) {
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
    {
        std::lock_guard<std::mutex> lock(mutex_);
        call_ = call;
        piece_ = piece;
        pieces_ = pieces;
        next_.store(0, std::memory_order_relaxed);
        busy_.store(static_cast<int32_t>(threads_.size()), std::memory_order_relaxed);
        job_.fetch_add(1, std::memory_order_release);
    }
    start_.notify_all();
    take_pieces(true);
    const auto all_done = [this] { return busy_.load(std::memory_order_acquire) == 0; };
    if (spin_ && spin_until(all_done))
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, all_done);
}

void Workers::take_pieces(bool calling_thread)
{
    while (!stopped()) {
        const int32_t i = next_.fetch_add(1, std::memory_order_relaxed);
        if (i >= pieces_)
            return;
        call_(piece_, i);
        if (calling_thread)
            poll_when_due();
    }
}

void Workers::worker_loop()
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
        take_pieces(false);
        if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_one();
        }
    }
}
