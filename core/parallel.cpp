#include "parallel.h"

#include <system_error>

Workers::Workers(int32_t threads, StopQuery stop) : stop_(stop), last_poll_(std::chrono::steady_clock::now())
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
        exiting_ = true;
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
        busy_ = static_cast<int32_t>(threads_.size());
        ++job_;
    }
    start_.notify_all();
    take_pieces(true);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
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
        {
            std::unique_lock<std::mutex> lock(mutex_);
            start_.wait(lock, [&] { return exiting_ || job_ != seen; });
            if (exiting_)
                return;
            seen = job_;
        }
        take_pieces(false);
        std::lock_guard<std::mutex> lock(mutex_);
        if (--busy_ == 0)
            done_.notify_one();
    }
}
