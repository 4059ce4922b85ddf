#include "parallel.h"

#include <cstdlib>
#include <limits>
#include <system_error>

#include "machine_limits.h"

#if defined(__linux__)
#include <sched.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Long enough to span the calling thread's serial work between the jobs of a fit and a
// piece that keeps it late: a sleeping worker costs tens of microseconds to wake, and
// the wakers queue on the mutex.
constexpr std::chrono::microseconds SPIN_TIME{1000};

// A job that one thread would finish in less than this runs on the calling thread
// alone: handing out pieces and joining costs 2 to 6 microseconds on an idle machine
// of 4 to 15 threads (BM_WorkersJoin), and a shared job that loses counts against the
// team of every loop (see count).
constexpr double SMALL_JOB_SECONDS = 30e-6;

// Shared jobs per judgement of the team.
constexpr int WINDOW = 8;

// A loop measures what one thread takes after at least ALONE_AT_LEAST shared jobs, and
// after ALONE_PER_GAIN times the team's gain (its speedup less one): a job run alone
// costs it (1 - 1 / speedup) of a job alone, about 1 / ALONE_PER_GAIN of the team's
// time.  A job of more than PROBE_PIECES + 1 pieces runs only its first PROBE_PIECES
// alone, before the team starts on the rest, which costs far less: a piece's time alone
// is what the measure needs, and the pieces of a loop's job do the same work.
constexpr int32_t ALONE_AT_LEAST = 8;
constexpr double ALONE_PER_GAIN = 32.0;
constexpr int32_t PROBE_PIECES = 2;

// The wall time that shared jobs may lose against one thread, as a share of the time
// so far: the team is tried again only while its losses stay below this.
constexpr double LOSS_SHARE = 0.04;

// A window that beat one thread is followed by one at the next larger team after this
// many windows at the same size, since the jobs grow as a fit goes on.
constexpr int REPROBE_WINDOWS = 16;

// A team that beats one thread gives way to the next smaller one only when that one's
// last window was this much faster: a window is eight jobs, whose times vary by more
// than the teams' paces differ on a quiet machine.
constexpr double SMALLER_TEAM_MARGIN = 1.25;

// How often a team at the calling thread alone asks whether the machine still has no
// processor to spare, before it tries a larger team: a read of /proc/loadavg takes a
// few microseconds.
constexpr std::chrono::milliseconds SATURATION_CHECK{10};

// What one call's team learnt, for the next call of this plug-in: calls come in runs
// (tuning, a loop in the host), a machine that is busy stays busy for a while, and the
// loops of the next call are those of this one, at the same addresses.
// History older than CARRY_SECONDS is dropped, and at most HISTORY_SECONDS of time is
// kept, so that old gains do not pay for new losses.
constexpr double CARRY_SECONDS = 2.0;
constexpr double HISTORY_SECONDS = 10.0;
struct History {
    std::mutex mutex;
    bool valid = false;
    std::chrono::steady_clock::time_point saved;
    int32_t threads = 0;  // the threads that call asked for
    int32_t team = 0;
    double excess = 0.0, seconds = 0.0, last_loss = 0.0;
    Workers::Site sites[Workers::SITES];
    int n_sites = 0;
};
History history;

inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Spins until done() holds or SPIN_TIME has passed; true when it holds.  After
// PURE_SPIN it yields the processor between looks, so that a thread with work to do
// runs first where processors are short: one of ours that holds a piece, or another
// process's.  On an idle processor a yield returns at once.
constexpr std::chrono::microseconds PURE_SPIN{50};
template <typename Done>
bool spin_until(const Done& done)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done())
                return true;
            relax();
        }
        const auto spun = std::chrono::steady_clock::now() - start;
        if (spun >= SPIN_TIME)
            return done();
        if (spun >= PURE_SPIN)
            std::this_thread::yield();
    }
}

double seconds_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

bool fixed_team_asked()
{
    const char* v = std::getenv("SKM_FIXED_TEAM");
    return v != nullptr && v[0] != '\0' && v[0] != '0';
}

}  // namespace

int32_t usable_processors()
{
    int32_t processors = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        processors = std::max(1, CPU_COUNT(&set));
#endif
    const int32_t quota = cpu_quota_processors();
    return quota > 0 ? std::min(processors, quota) : processors;
}

Workers::Workers(int32_t threads, StopQuery stop)
    : stop_(stop), last_poll_(Clock::now()), fixed_team_(fixed_team_asked()), created_(last_poll_)
{
    threads_ = std::max(threads, 1);
    if (!fixed_team_)
        threads_ = std::min(threads_, usable_processors());
    cursors_ = std::vector<Cursor>(threads_);
    levels_ = 0;
    for (int32_t size = 1; size < threads_ && levels_ < LEVELS - 1; size *= 2)
        sizes_[levels_++] = size;
    sizes_[levels_++] = threads_;
    for (double& s : speedup_)
        s = 0.0;
    level_ = levels_ - 1;
    {
        std::lock_guard<std::mutex> lock(history.mutex);
        // A call that asks for other threads than the last one is another run of calls
        // (a fit after predictions, a new setting): it starts afresh.
        if (history.valid && history.threads == threads_ &&
            seconds_between(history.saved, created_) < CARRY_SECONDS) {
            excess_ = history.excess;
            earlier_seconds_ = history.seconds;
            last_loss_ = history.last_loss;
            n_sites_ = history.n_sites;
            std::copy(history.sites, history.sites + n_sites_, sites_);
            level_ = 0;
            while (level_ + 1 < levels_ && sizes_[level_ + 1] <= history.team)
                ++level_;
        }
    }
    if (!fixed_team_ && threads_ > 1 && saturated())
        level_ = 0;
    team_.store(sizes_[level_], std::memory_order_relaxed);
}

Workers::~Workers()
{
    if (!fixed_team_ && threads_ > 1) {
        const Clock::time_point end = Clock::now();
        std::lock_guard<std::mutex> lock(history.mutex);
        double seconds = earlier_seconds_ + seconds_between(created_, end);
        double excess = excess_;
        if (seconds > HISTORY_SECONDS) {
            excess *= HISTORY_SECONDS / seconds;
            seconds = HISTORY_SECONDS;
        }
        history.valid = true;
        history.saved = end;
        history.threads = threads_;
        history.team = sizes_[level_];
        history.excess = excess;
        history.seconds = seconds;
        history.last_loss = last_loss_;
        history.n_sites = n_sites_;
        std::copy(sites_, sites_ + n_sites_, history.sites);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        exiting_.store(true);
    }
    start_.notify_all();
    idle_.notify_all();
    for (std::thread& t : started_)
        t.join();
}

bool Workers::stop_requested()
{
    last_poll_ = Clock::now();
    if (stop_.should_stop != nullptr && stop_.should_stop(stop_.context))
        stopped_.store(true, std::memory_order_relaxed);
    return stopped();
}

bool Workers::saturated()
{
    const Clock::time_point now = Clock::now();
    if (now >= next_saturation_check_) {
        saturated_ = machine_saturated();
        next_saturation_check_ = now + SATURATION_CHECK;
    }
    return saturated_;
}

void Workers::poll_when_due()
{
    if (Clock::now() - last_poll_ >= POLL_INTERVAL)
        stop_requested();
}

void Workers::run_erased(int32_t pieces, int32_t longest_span, Call call, const void* piece)
{
    if (pieces <= 0 || stopped())
        return;
    if (threads_ == 1) {
        for (int32_t i = 0; i < pieces && !stopped(); ++i) {
            call(piece, i, i + 1);
            poll_when_due();
        }
        return;
    }
    const int k = site_of(call);
    if (last_site_ >= 0)
        sites_[last_site_].next = k;
    last_site_ = k;
    bool probe = false;
    const int32_t team = team_for(pieces, sites_[k], &probe);
    if (team > 1)
        share(pieces, longest_span, team, probe ? PROBE_PIECES : 0, call, piece, sites_[k]);
    else
        run_alone(pieces, call, piece, sites_[k]);
}

int Workers::site_of(Call call)
{
    for (int i = 0; i < n_sites_; ++i)
        if (sites_[i].call == call)
            return i;
    // More loops than places: the last place is shared, which only blurs its estimate.
    if (n_sites_ < SITES)
        ++n_sites_;
    sites_[n_sites_ - 1] = {call, -1.0, -1.0, false, ALONE_AT_LEAST, -1};
    return n_sites_ - 1;
}

double Workers::loss_budget() const
{
    return LOSS_SHARE * (earlier_seconds_ + seconds_between(created_, Clock::now()));
}

// The loops of a fit run in the same order in every iteration, so the next job is
// most likely the one that followed the last job the time before.
int32_t Workers::count()
{
    if (fixed_team_ || threads_ == 1)
        return threads_;
    const double budget = loss_budget();
    if (level_ == 0) {
        if (budget - excess_ >= last_loss_ && !saturated())
            set_level(1);
    } else if (excess_ > budget) {
        last_loss_ = std::max(window_wall_ - window_one_, 0.0);
        set_level(0);
    }
    const int next = last_site_ >= 0 ? sites_[last_site_].next : -1;
    if (next >= 0 && sites_[next].job_seconds >= 0.0 && sites_[next].job_seconds < SMALL_JOB_SECONDS)
        return 1;
    return sizes_[level_];
}

// A loop not measured yet is shared: a job of more than one piece holds enough work
// for the threads (see balanced_grain).  Now and then a loop measures pieces alone
// (*probe, or a job alone when it has too few pieces), so that the team is judged
// against what one thread takes for it (see share); seldom where the team wins by
// much, and never where that would take more than the loss budget of the time so far:
// a call of one large job (a prediction) would otherwise run alone every other call.
int32_t Workers::team_for(int32_t pieces, const Site& site, bool* probe) const
{
    if (pieces == 1)
        return 1;
    if (fixed_team_)
        return std::min(pieces, threads_);
    if (site.piece_seconds >= 0.0 && site.piece_seconds * pieces < SMALL_JOB_SECONDS)
        return 1;
    const int32_t team = std::min(pieces, sizes_[level_]);
    const double gain = std::max(speedup_[level_] - 1.0, 0.0);
    const int32_t interval = std::max(ALONE_AT_LEAST, static_cast<int32_t>(ALONE_PER_GAIN * gain));
    if (site.piece_seconds < 0.0 || site.jobs_since_alone < interval)
        return team;
    const bool in_part = team > 1 && pieces > PROBE_PIECES + 1;
    if (site.piece_seconds * (in_part ? PROBE_PIECES : pieces) > loss_budget())
        return team;
    *probe = in_part;
    return in_part ? team : 1;
}

void Workers::run_alone(int32_t pieces, Call call, const void* piece, Site& site)
{
    const Clock::time_point start = Clock::now();
    Clock::time_point now = start;
    for (int32_t i = 0; i < pieces; ++i) {
        if (stopped())
            return;
        call(piece, i, i + 1);
        now = Clock::now();
        if (now - last_poll_ >= POLL_INTERVAL)
            stop_requested();
    }
    site.job_seconds = seconds_between(start, now);
    site.piece_seconds = site.job_seconds / pieces;
    site.measured_alone = true;
    site.jobs_since_alone = 0;
}

void Workers::share(int32_t pieces, int32_t longest_span, int32_t team, int32_t alone_first, Call call,
                    const void* piece, Site& site)
{
    const Clock::time_point start = Clock::now();  // starting threads is the team's cost
    const int32_t taking_part = start_threads(std::min(pieces - alone_first, team));
    if (taking_part < 2) {
        run_alone(pieces, call, piece, site);
        return;
    }
    if (alone_first > 0) {
        double fastest = std::numeric_limits<double>::infinity();
        for (int32_t i = 0; i < alone_first; ++i) {
            if (stopped())
                return;
            const Clock::time_point piece_start = Clock::now();
            call(piece, i, i + 1);
            fastest = std::min(fastest, seconds_between(piece_start, Clock::now()));
        }
        poll_when_due();
        site.piece_seconds = fastest;
        site.measured_alone = true;
        site.jobs_since_alone = 0;
    }
    const int64_t shared = pieces - alone_first;
    uint32_t tag;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        call_ = call;
        piece_ = piece;
        longest_span_ = longest_span;
        tag = static_cast<uint32_t>((job_.load(std::memory_order_relaxed) >> 32) + 1);
        const uint64_t high = static_cast<uint64_t>(tag) << 32;
        for (int64_t t = 0; t < taking_part; ++t) {
            cursors_[t].end.store(high | static_cast<uint32_t>(alone_first + (t + 1) * shared / taking_part),
                                  std::memory_order_relaxed);
            cursors_[t].next.store(high | static_cast<uint32_t>(alone_first + t * shared / taking_part),
                                   std::memory_order_relaxed);
        }
        remaining_.store(static_cast<int32_t>(shared), std::memory_order_relaxed);
        job_.store(high | static_cast<uint64_t>(taking_part), std::memory_order_release);
    }
    start_.notify_all();
    OwnPieces own{pieces - 1, 0, std::numeric_limits<double>::infinity()};
    take_pieces(0, tag, taking_part, &own);
    const auto all_done = [this] { return remaining_.load(std::memory_order_acquire) == 0; };
    if (!spin_until(all_done)) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, all_done);
    }
    // One thread is taken to run every piece at the lesser of the loop's pace alone and
    // the calling thread's fastest piece here: a job alone may have lost its processor
    // for a while, and the pieces of a shared job are slowed by the sharing (data that
    // other threads wrote last, memory traffic), which would flatter the team.
    ++site.jobs_since_alone;
    if (own.count > 0 && (!site.measured_alone || own.fastest < site.piece_seconds))
        site.piece_seconds = own.fastest;
    if (site.piece_seconds >= 0.0 && !stopped()) {
        site.job_seconds = site.piece_seconds * pieces;
        judge(seconds_between(start, Clock::now()), site.job_seconds);
    }
}

void Workers::judge(double wall, double one_thread)
{
    if (fixed_team_)
        return;
    excess_ += wall - one_thread;
    window_wall_ += wall;
    window_one_ += one_thread;
    if (++window_jobs_ < WINDOW)
        return;
    const double speedup = window_one_ / window_wall_;
    // The first window of a team that grew carries the start or wake-up of the threads
    // that joined it and their first reads of their parts: unless it loses, it is
    // neither kept nor compared, and the team stays for a window that shows its pace.
    const bool new_team = new_team_;
    new_team_ = false;
    if (!new_team || speedup < 1.0)
        speedup_[level_] = speedup;
    ++windows_at_level_;
    int next = level_;
    const int up = level_ + 1, down = level_ - 1;
    if (speedup < 1.0) {
        next = down;
        if (next == 0)
            last_loss_ = window_wall_ - window_one_;
    } else if (!new_team) {
        if (up < levels_ && (speedup_[up] == 0.0 || speedup_[up] > speedup || windows_at_level_ >= REPROBE_WINDOWS))
            next = up;
        else if (down >= 1 && (speedup_[down] == 0.0 || speedup_[down] > SMALLER_TEAM_MARGIN * speedup))
            next = down;
    }
    set_level(next);
}

void Workers::set_level(int level)
{
    window_jobs_ = 0;
    window_wall_ = window_one_ = 0.0;
    if (level == level_)
        return;
    windows_at_level_ = 0;
    const bool grows = level > level_;
    level_ = level;
    new_team_ = grows;
    if (grows) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            team_.store(sizes_[level_]);
        }
        idle_.notify_all();
    } else {
        team_.store(sizes_[level_]);
    }
}

int32_t Workers::start_threads(int32_t wanted)
{
    while (static_cast<int32_t>(started_.size()) + 1 < wanted) {
        const int32_t t = static_cast<int32_t>(started_.size()) + 1;
        try {
            started_.emplace_back([this, t] { worker_loop(t); });
        } catch (const std::system_error&) {
            break;
        }
    }
    return std::min(wanted, static_cast<int32_t>(started_.size()) + 1);
}

bool Workers::take_from(int32_t owner, uint32_t tag, OwnPieces* own, int32_t* done)
{
    Cursor& c = cursors_[owner];
    for (;;) {
        uint64_t next = c.next.load(std::memory_order_acquire);
        const uint64_t end = c.end.load(std::memory_order_acquire);
        if (static_cast<uint32_t>(next >> 32) != tag || static_cast<uint32_t>(end >> 32) != tag)
            return false;
        const uint32_t left = static_cast<uint32_t>(end) - static_cast<uint32_t>(next);
        if (left == 0)
            return true;
        const uint32_t span = std::min<uint32_t>(static_cast<uint32_t>(longest_span_), (left + 1) / 2);
        if (!c.next.compare_exchange_weak(next, next + span, std::memory_order_acq_rel, std::memory_order_relaxed))
            continue;
        // The pieces are ours: the job cannot end before they are reported done, so
        // call_ is its own.
        const int32_t first = static_cast<int32_t>(static_cast<uint32_t>(next));
        const int32_t end_piece = first + static_cast<int32_t>(span);
        if (!stopped()) {
            if (own != nullptr) {
                const Clock::time_point start = Clock::now();
                call_(piece_, first, end_piece);
                const bool holds_last = own->last >= first && own->last < end_piece;
                if (!holds_last) {
                    own->fastest = std::min(own->fastest, seconds_between(start, Clock::now()) / span);
                    own->count += static_cast<int32_t>(span);
                }
                poll_when_due();
            } else {
                call_(piece_, first, end_piece);
            }
        }
        *done += static_cast<int32_t>(span);
    }
}

// A thread reports the pieces it ran once, when none is left to claim: a count that
// every piece changed would move between the threads' caches at every piece.
void Workers::take_pieces(int32_t thread, uint32_t tag, int32_t taking_part, OwnPieces* own)
{
    int32_t done = 0;
    for (int32_t k = 0; k < taking_part; ++k)
        if (!take_from((thread + k) % taking_part, tag, own, &done))
            break;
    if (done > 0 && remaining_.fetch_sub(done, std::memory_order_acq_rel) == done && own == nullptr) {
        { std::lock_guard<std::mutex> lock(mutex_); }
        done_.notify_one();
    }
}

void Workers::worker_loop(int32_t thread)
{
    uint64_t seen = 0;
    for (;;) {
        if (team_.load() <= thread) {
            std::unique_lock<std::mutex> lock(mutex_);
            idle_.wait(lock, [&] { return exiting_.load() || team_.load() > thread; });
        }
        const auto started = [&] { return exiting_.load() || job_.load(std::memory_order_acquire) != seen; };
        if (!spin_until(started)) {
            std::unique_lock<std::mutex> lock(mutex_);
            start_.wait(lock, [&] { return started() || team_.load() <= thread; });
        }
        if (exiting_.load())
            return;
        const uint64_t word = job_.load(std::memory_order_acquire);
        if (word == seen)
            continue;
        seen = word;
        const int32_t taking_part = static_cast<int32_t>(word & 0xffff);
        if (thread < taking_part)
            take_pieces(thread, static_cast<uint32_t>(word >> 32), taking_part, nullptr);
    }
}
