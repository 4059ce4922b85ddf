#include "batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>

namespace {

// Operations of a fit at its most selections, roughly: what orders the fits.
double fit_cost(Trainer trainer, const BatchData& data, const BatchFit& fit)
{
    const int32_t samples = batch_sample_count(data, fit);
    const double n = samples, K = static_cast<double>(fit.outputs.size());
    const double nv = static_cast<double>(fit.validation.size()), dim = data.dim;
    const double m = selection_limit(samples, trainer_capacity(trainer), fit.max_sv).count;
    const double searched = trainer == Trainer::greedy ? n : CANDIDATE_COUNT;
    return m * (searched * (dim + K * m / 2) + nv * (dim + K * m / 2) + m * m / 3) + n * dim;
}

}  // namespace

int32_t batch_sample_count(const BatchData& data, const BatchFit& fit)
{
    return fit.samples.empty() ? data.n_columns : static_cast<int32_t>(fit.samples.size());
}

bool targets_in_place(const BatchFit& fit)
{
    for (size_t k = 1; k < fit.outputs.size(); ++k)
        if (fit.outputs[k] != fit.outputs[0] + static_cast<int32_t>(k))
            return false;
    return fit.samples.empty();
}

bool gathers_weights(const BatchData& data, const BatchFit& fit)
{
    return data.weights != nullptr && !fit.samples.empty();
}

int32_t batch_fits_at_once(int32_t threads, size_t fits)
{
    return static_cast<int32_t>(std::max<size_t>(1, std::min<size_t>(std::min(threads, usable_processors()), fits)));
}

namespace {

// How the fits meet the host, whose functions only the calling thread may call.
//
// The calling thread starts one thread per fit at once and then only serves them: a
// fit's storage request is posted into its thread's slot (a mailbox of one request)
// and the fit waits; the calling thread, which otherwise waits for posts, asks the host
// for the block, notes it as the fit's, and answers.  When a fit ends it posts its
// results the same way; the calling thread stores them and releases every block of the
// fit before the thread takes the next fit, so that the storage in use is that of the
// fits running.  Between posts the calling thread asks the host's interrupt query every
// POLL_INTERVAL; the fits' own stop queries read the flag it sets.  A host error in a
// request (the host could not meet it) is kept: the fit that asked is abandoned (its
// request throws, which unwinds the fit), every other one is stopped, every block is
// released once all threads have ended, and the error is raised again.
//
// On one thread, or when the system refuses every thread, the calling thread runs the
// fits itself, serving its own requests at once and asking the host's query as a
// single fit does.
constexpr std::chrono::milliseconds POLL_INTERVAL{20};

// A fit whose estimate (fit_cost) is below TINY_FIT_WORK may take a thread less time
// than the calling thread needs to serve its storage requests when it runs elsewhere
// (a few tens of microseconds each on a busy machine): a batch whose costliest fit is
// that small starts on the calling thread alone, and starts its threads only once its
// fits have taken TINY_FIT_SECONDS each on average over at least TINY_PROBE_SECONDS
// (a mean, since a busy machine may stop any one fit for milliseconds).  (825 fits of
// 96 samples took 0.04 to 0.08 s on one thread, 0.37 to 0.65 s on 4 or 15 at a load
// of about 30.)
constexpr double TINY_FIT_WORK = 2e7;
constexpr double TINY_FIT_SECONDS = 2e-3;
constexpr double TINY_PROBE_SECONDS = 0.02;

struct Abandoned {};  // thrown in a fit whose request was refused

class BatchRun;

struct Request {
    enum Kind { none, uninitialised, zeroed, done };
    Kind kind = none;  // none once answered
    size_t count = 0;
    size_t size = 0;
    void* block = nullptr;
    bool refused = false;
};

struct Slot {
    BatchRun* run;
    bool on_calling_thread;
    Request request;  // posted and answered under the run's mutex
    std::vector<void*> blocks;  // the current fit's, kept by the calling thread
    int32_t fit = -1;
    BatchResult result{};
    std::exception_ptr error;  // anything else a fit threw
};

class BatchRun {
public:
    BatchRun(Trainer trainer, const BatchData& data, const std::vector<BatchFit>& fits, const BatchHost& host)
        : trainer_(trainer), data_(data), fits_(fits), host_(host), order_(fits.size())
    {
        std::vector<double> cost(fits.size());
        for (size_t b = 0; b < fits.size(); ++b)
            cost[b] = fit_cost(trainer, data, fits[b]);
        std::iota(order_.begin(), order_.end(), 0);
        std::stable_sort(order_.begin(), order_.end(), [&](int32_t a, int32_t b) { return cost[a] > cost[b]; });
        cost_.resize(fits.size());
        later_cost_.assign(fits.size() + 1, 0.0);
        for (size_t i = fits.size(); i-- > 0;) {
            cost_[i] = cost[order_[i]];
            later_cost_[i] = later_cost_[i + 1] + cost_[i];
        }
    }

    bool run(int32_t threads);

private:
    void take_fits(Slot& slot);
    bool take_tiny_fits(Slot& slot);
    int32_t threads_of(size_t i);
    void fit_one(Slot& slot, size_t i);
    void* post(Slot& slot, Request::Kind kind, size_t count, size_t size);
    void serve(Slot& slot);
    void release(Slot& slot);
    void poll_host();
    void serve_until_done(std::vector<Slot>& slots);

    static void* uninitialised_block(void* slot, size_t count, size_t size)
    {
        Slot& s = *static_cast<Slot*>(slot);
        return s.run->post(s, Request::uninitialised, count, size);
    }
    static void* zeroed_block(void* slot, size_t count, size_t size)
    {
        Slot& s = *static_cast<Slot*>(slot);
        return s.run->post(s, Request::zeroed, count, size);
    }
    static bool should_stop(void* slot)
    {
        Slot& s = *static_cast<Slot*>(slot);
        if (s.on_calling_thread)
            s.run->poll_host();
        return s.run->stop_.load(std::memory_order_relaxed);
    }

    const Trainer trainer_;
    const BatchData data_;
    const std::vector<BatchFit>& fits_;
    const BatchHost host_;
    std::vector<int32_t> order_;  // the costliest first
    std::vector<double> cost_;  // of order_[i]
    std::vector<double> later_cost_;  // of order_[i] and every fit after it
    int32_t at_once_ = 1;
    std::atomic<size_t> next_{0};  // into order_
    std::mutex cost_mutex_;
    double running_cost_ = 0.0;  // of the fits begun and not ended, under cost_mutex_
    std::atomic<bool> stop_{false};
    // Read and written by the calling thread only.
    bool interrupted_ = false;
    std::exception_ptr failure_;
    std::chrono::steady_clock::time_point last_poll_;

    std::mutex mutex_;
    std::condition_variable posted_, answered_;
    int32_t pending_ = 0;  // posts not yet answered
    int32_t running_ = 0;  // threads not yet ended
};

void BatchRun::poll_host()
{
    last_poll_ = std::chrono::steady_clock::now();
    if (!interrupted_ && host_.stop.should_stop != nullptr && host_.stop.should_stop(host_.stop.context)) {
        interrupted_ = true;
        stop_.store(true);
    }
}

void* BatchRun::post(Slot& slot, Request::Kind kind, size_t count, size_t size)
{
    if (slot.on_calling_thread) {
        slot.request = {kind, count, size, nullptr, false};
        serve(slot);
        slot.request.kind = Request::none;
    } else {
        std::unique_lock<std::mutex> lock(mutex_);
        slot.request = {kind, count, size, nullptr, false};
        ++pending_;
        posted_.notify_one();
        answered_.wait(lock, [&] { return slot.request.kind == Request::none; });
    }
    if (slot.request.refused)
        throw Abandoned{};
    return slot.request.block;
}

// On the calling thread, without the mutex, while the slot's poster waits for the
// answer (the caller marks it answered).
void BatchRun::serve(Slot& slot)
{
    Request& r = slot.request;
    try {
        if (r.kind == Request::done) {
            if (!stop_.load())
                host_.store(host_.context, slot.fit, slot.result);
            release(slot);
        } else if (failure_) {
            r.refused = true;
        } else {
            slot.blocks.reserve(slot.blocks.size() + 1);
            r.block = r.kind == Request::zeroed ? host_.storage.zeroed(host_.storage.context, r.count, r.size)
                                                : host_.storage.uninitialised(host_.storage.context, r.count, r.size);
            slot.blocks.push_back(r.block);
        }
    } catch (...) {
        failure_ = std::current_exception();
        stop_.store(true);
        r.refused = true;
    }
}

void BatchRun::release(Slot& slot)
{
    for (void* block : slot.blocks)
        host_.release(host_.context, block);
    slot.blocks.clear();
}

void BatchRun::take_fits(Slot& slot)
{
    try {
        while (!stop_.load()) {
            const size_t i = next_.fetch_add(1);
            if (i >= order_.size())
                return;
            fit_one(slot, i);
        }
    } catch (const Abandoned&) {
    } catch (...) {
        slot.error = std::current_exception();
        stop_.store(true);
    }
}

// On the calling thread, while the fits prove tiny: true when none is left (or the
// batch stopped), false once they do not, so that threads take the rest.
bool BatchRun::take_tiny_fits(Slot& slot)
{
    const auto start = std::chrono::steady_clock::now();
    try {
        for (size_t i = 0; !stop_.load(); ++i) {
            if (i >= order_.size())
                return true;
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (seconds >= TINY_PROBE_SECONDS && seconds >= TINY_FIT_SECONDS * static_cast<double>(i))
                return false;
            next_.store(i + 1);
            fit_one(slot, i);
        }
    } catch (const Abandoned&) {
    } catch (...) {
        slot.error = std::current_exception();
        stop_.store(true);
    }
    return true;
}

// The threads of the i-th fit of the order, as it begins: its share of the work not
// yet done (its own, the fits after it and those running) of the fits at once, at least
// one.  A batch's last fits so take the threads that the fits before them have left.
// Any count gives the same bits.
int32_t BatchRun::threads_of(size_t i)
{
    std::lock_guard<std::mutex> lock(cost_mutex_);
    const double left = later_cost_[i] + running_cost_;
    running_cost_ += cost_[i];
    if (at_once_ == 1 || !(left > 0))
        return 1;
    return static_cast<int32_t>(std::clamp(std::floor(at_once_ * cost_[i] / left), 1.0, static_cast<double>(at_once_)));
}

void BatchRun::fit_one(Slot& slot, size_t i)
{
    const auto start = std::chrono::steady_clock::now();
    const int32_t b = order_[i];
    const int32_t threads = threads_of(i);
    const BatchFit& f = fits_[b];
    const Storage storage{uninitialised_block, zeroed_block, &slot};
    const int32_t n = batch_sample_count(data_, f), outputs = static_cast<int32_t>(f.outputs.size());
    const int32_t n_val = static_cast<int32_t>(f.validation.size()), dim = data_.dim;
    const size_t d = static_cast<size_t>(dim);
    slot.fit = b;

    // The fit's own copies of its samples, targets and held-out set.
    const double* X = data_.X;
    if (!f.samples.empty()) {
        double* copy = uninitialised<double>(storage, d * n);
        for (int32_t i = 0; i < n; ++i)
            std::copy_n(data_.X + d * f.samples[i], d, copy + d * i);
        X = copy;
    }
    const double* y = data_.Y + static_cast<ptrdiff_t>(f.outputs.empty() ? 0 : f.outputs[0]) * data_.y_stride;
    int32_t y_stride = data_.y_stride;
    if (!targets_in_place(f)) {
        double* copy = uninitialised<double>(storage, static_cast<size_t>(n) * outputs);
        for (int32_t k = 0; k < outputs; ++k)
            for (int32_t i = 0; i < n; ++i)
                copy[static_cast<ptrdiff_t>(k) * n + i] = data_.Y[static_cast<ptrdiff_t>(f.outputs[k]) * data_.y_stride +
                                                                  (f.samples.empty() ? i : f.samples[i])];
        y = copy;
        y_stride = n;
    }
    ValidationSet validation{nullptr, 0, nullptr};
    if (n_val > 0) {
        double* Xv = uninitialised<double>(storage, d * n_val);
        double* Yv = uninitialised<double>(storage, static_cast<size_t>(n_val) * outputs);
        for (int32_t i = 0; i < n_val; ++i)
            std::copy_n(data_.X + d * f.validation[i], d, Xv + d * i);
        for (int32_t k = 0; k < outputs; ++k)
            for (int32_t i = 0; i < n_val; ++i)
                Yv[static_cast<ptrdiff_t>(k) * n_val + i] =
                    data_.Y[static_cast<ptrdiff_t>(f.outputs[k]) * data_.y_stride + f.validation[i]];
        validation = {Xv, n_val, Yv};
    }

    const double* weights = data_.weights;
    if (gathers_weights(data_, f)) {
        double* copy = uninitialised<double>(storage, static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            copy[i] = data_.weights[f.samples[i]];
        weights = copy;
    }

    const FitProblem problem{X, dim, n, y, y_stride, outputs, f.gamma, f.cost, f.tol, weights};
    FitControl control{f.max_sv, threads, {should_stop, &slot}, {nullptr, nullptr}, storage, validation,
                       f.patience, f.score, f.confirm_tol};
    control.regrow = f.regrow.data();
    control.regrow_count = static_cast<int32_t>(f.regrow.size());
    CandidateRng rng{f.seed};
    BatchResult& r = slot.result;
    r.fit = run_fit(trainer_, problem, control, &rng);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    {
        std::lock_guard<std::mutex> lock(cost_mutex_);
        running_cost_ -= cost_[i];
    }
    post(slot, Request::done, 0, 0);
}

void BatchRun::serve_until_done(std::vector<Slot>& slots)
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_ > 0) {
        posted_.wait_until(lock, last_poll_ + POLL_INTERVAL, [&] { return pending_ > 0 || running_ == 0; });
        for (Slot& slot : slots) {
            if (slot.request.kind == Request::none)
                continue;
            lock.unlock();
            serve(slot);
            lock.lock();
            slot.request.kind = Request::none;
            --pending_;
            answered_.notify_all();
        }
        if (std::chrono::steady_clock::now() - last_poll_ >= POLL_INTERVAL) {
            lock.unlock();
            poll_host();
            lock.lock();
        }
    }
}

bool BatchRun::run(int32_t threads)
{
    const int32_t at_once = batch_fits_at_once(threads, fits_.size());
    poll_host();
    std::vector<Slot> slots;
    std::vector<std::thread> workers;
    bool done = false;
    if (at_once > 1 && !cost_.empty() && cost_[0] < TINY_FIT_WORK) {
        Slot probe{this, true, {}, {}, -1, {}, nullptr};
        done = take_tiny_fits(probe);
        release(probe);
        if (probe.error) {
            failure_ = probe.error;
            done = true;
        }
    }
    at_once_ = at_once;
    if (at_once > 1 && !done) {
        slots.resize(at_once, Slot{this, false, {}, {}, -1, {}, nullptr});
        for (Slot& slot : slots) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++running_;
            }
            try {
                workers.emplace_back([this, &slot] {
                    take_fits(slot);
                    std::lock_guard<std::mutex> lock(mutex_);
                    --running_;
                    posted_.notify_one();
                });
            } catch (const std::system_error&) {
                std::lock_guard<std::mutex> lock(mutex_);
                --running_;
                break;
            }
        }
        serve_until_done(slots);
        for (std::thread& t : workers)
            t.join();
    }
    if (workers.empty() && !done) {
        at_once_ = 1;
        slots.assign(1, Slot{this, true, {}, {}, -1, {}, nullptr});
        take_fits(slots[0]);
    }
    for (Slot& slot : slots) {
        release(slot);
        if (!failure_ && slot.error)
            failure_ = slot.error;
    }
    if (failure_)
        std::rethrow_exception(failure_);
    return interrupted_;
}

}  // namespace

bool run_batch(Trainer trainer, const BatchData& data, const std::vector<BatchFit>& fits, int32_t threads,
               const BatchHost& host)
{
    BatchRun run(trainer, data, fits, host);
    return run.run(threads);
}
