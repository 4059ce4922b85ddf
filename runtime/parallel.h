// The threads of one call, for loops whose pieces are independent:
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

// The processors this process may keep busy: those of its affinity mask, no more than
// its control group's CPU quota allows (rounded up), at least 1.
int32_t usable_processors();

// A set of threads kept for one call, for loops of independent pieces.  A job's pieces
// are claimed one at a time by whichever thread of the job's team comes first, the
// calling thread included, so a job never waits for a thread that has not started;
// only a piece already begun is waited for.  The team is chosen job by job from what
// the calling thread measures: a job whose pieces would take one thread only
// microseconds runs on the calling thread alone, and the team shrinks while it does
// not beat what one thread would take (below) and is tried larger again now and then,
// but not while every processor of the machine has others' threads to run: a thread
// woken then only takes a processor from another, often from the calling thread.
// Which thread runs a piece never changes a value, so none of this changes a result.
class Workers {
public:
    // Up to threads - 1 threads besides the calling one, no more than the processors
    // the process may use; they start when a job first shares its pieces.  If the
    // system refuses a thread, the ones started so far do the work.
    Workers(int32_t threads, StopQuery stop);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // The threads that the next job's pieces may be spread over, which loops cut their
    // pieces for: the team's present size (see the source).
    int32_t count();

    // Calls piece(i) for every i < pieces and returns when all have run.  While it
    // works, the calling thread asks the stop query every POLL_INTERVAL; once a stop is
    // asked for, no further piece starts (see stopped()).
    template <typename Piece>
    void run(int32_t pieces, const Piece& piece)
    {
        run_erased(pieces, 1, [](const void* p, int32_t first, int32_t end) {
            for (int32_t i = first; i < end; ++i)
                (*static_cast<const Piece*>(p))(i);
        }, &piece);
    }

    // The same for a loop that reads longer streams when it takes consecutive pieces
    // at once: calls span(first, end) on runs of consecutive pieces that together cover
    // every i < pieces once, none longer than SPAN_PIECES.  A thread takes half of what
    // is left of the range it takes from, up to that, so that the last runs of a job
    // are single pieces.  Such a loop cuts SPAN_PIECES times as many pieces as for run:
    // its threads then finish nearly together, while a thread that loses its processor
    // still holds no more work than one piece of run.
    static constexpr int32_t SPAN_PIECES = 4;
    template <typename Span>
    void run_spans(int32_t pieces, const Span& span)
    {
        run_erased(pieces, SPAN_PIECES, [](const void* p, int32_t first, int32_t end) {
            (*static_cast<const Span*>(p))(first, end);
        }, &span);
    }

    // Asks the stop query now; true once a stop has been asked for.
    bool stop_requested();
    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

    using Call = void (*)(const void*, int32_t first, int32_t end);
    // What the calling thread learnt of one loop (one call site): the seconds one
    // piece and the last job take one thread (below zero before the first measure;
    // measured_alone: from pieces run alone), the shared jobs since pieces last ran
    // alone, and the loop whose job came next (-1: none yet).
    struct Site {
        Call call;
        double piece_seconds, job_seconds;
        bool measured_alone;
        int32_t jobs_since_alone;
        int next;
    };
    static constexpr int SITES = 16;

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds POLL_INTERVAL{20};
    // Team sizes 1, 2, 4, ... and the count itself.
    static constexpr int LEVELS = 12;

    // The calling thread's own pieces in a shared job: how many, and the fastest time per
    // piece of its runs but the run that holds the job's last piece, which loops cut from
    // what is left over (piece_end) and may be far shorter than the others.
    struct OwnPieces {
        int32_t last;
        int32_t count;
        double fastest;
    };

    void run_erased(int32_t pieces, int32_t longest_span, Call call, const void* piece);
    int site_of(Call call);
    int32_t team_for(int32_t pieces, const Site& site, bool* probe) const;
    // What shared jobs may lose against one thread: LOSS_SHARE of this call's time and
    // of the calls before it that it carries on from.
    double loss_budget() const;
    void run_alone(int32_t pieces, Call call, const void* piece, Site& site);
    void share(int32_t pieces, int32_t longest_span, int32_t team, int32_t alone_first, Call call,
               const void* piece, Site& site);
    void judge(double wall, double one_thread);
    void set_level(int level);
    int32_t start_threads(int32_t wanted);
    bool take_from(int32_t owner, uint32_t tag, OwnPieces* own, int32_t* done);
    void take_pieces(int32_t thread, uint32_t tag, int32_t taking_part, OwnPieces* own);
    void poll_when_due();
    // machine_saturated(), asked again at most every SATURATION_CHECK.
    bool saturated();
    void worker_loop(int32_t thread);

    StopQuery stop_;
    Clock::time_point last_poll_;
    std::atomic<bool> stopped_{false};
    int32_t threads_;
    std::vector<std::thread> started_;
    // Every job of more than one piece goes to all threads asked for, however many
    // processors there are: the environment variable SKM_FIXED_TEAM set to 1, for
    // tests of the threaded paths.
    bool fixed_team_;

    // The team: level_ indexes sizes_ (level 0 is the calling thread alone).  A window
    // is WINDOW shared jobs: their wall time against what one thread would have taken
    // (see share); speedup_ holds each level's last window (0: not measured), but not
    // the first of a team that grew (new_team_) unless it lost.  excess_ is the wall
    // time the shared jobs took beyond that, net of what they saved, over this call's
    // lifetime and earlier_seconds_ of calls before it (see the source); last_loss_
    // what the last team given up lost in its last window.
    Clock::time_point created_;
    int32_t sizes_[LEVELS];
    int levels_;
    int level_;
    double speedup_[LEVELS];
    int window_jobs_ = 0;
    double window_wall_ = 0.0, window_one_ = 0.0;
    int windows_at_level_ = 0;
    double excess_ = 0.0, earlier_seconds_ = 0.0, last_loss_ = 0.0;
    bool new_team_ = true;  // a call's first window starts its threads
    bool saturated_ = false;
    Clock::time_point next_saturation_check_;
    Site sites_[SITES];
    int n_sites_ = 0, last_site_ = -1;

    std::mutex mutex_;
    std::condition_variable start_, done_, idle_;
    // The current job's word: the count of jobs handed out (upper 32 bits) above the
    // threads that take part in it.
    std::atomic<uint64_t> job_{0};
    std::atomic<int32_t> team_{1};  // threads >= team_ wait on idle_
    std::atomic<int32_t> remaining_{0};  // pieces of the current job not yet done
    std::atomic<bool> exiting_{false};

    // The current job.
    Call call_ = nullptr;
    const void* piece_ = nullptr;
    int32_t longest_span_ = 1;
    // Of the p pieces shared (those after the a pieces that a probe ran alone), the
    // first P = min(p, team) threads take part: thread t (the calling thread is 0) first
    // claims from [a + t * p / P, a + (t + 1) * p / P) and then from the others, a piece
    // at a time (a run at a time for run_spans, longest_span_ at most).  Jobs over the
    // same items in the same order give a thread nearly the same items every
    // time, so what it wrote in one job is still in its own caches when it reads it in
    // the next.  Both words carry the job's tag (the low 32 bits of its count) above the
    // piece, so a thread still busy with an ended job claims nothing of a later one.
    struct alignas(64) Cursor {
        std::atomic<uint64_t> next;
        std::atomic<uint64_t> end;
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

// The grain of a loop that Workers::run_spans runs: on one thread balanced_grain's, on
// more a grain for SPAN_PIECES times as many pieces.
inline int32_t span_grain(int32_t count, int32_t threads, int32_t largest, int32_t multiple, int64_t smallest = 1)
{
    return threads == 1 ? balanced_grain(count, 1, largest, multiple)
                        : balanced_grain(count, threads * Workers::SPAN_PIECES, largest, multiple, smallest);
}

// The items a piece must hold so that it does about PIECE_WORK operations when each
// item costs `per_item`.
constexpr int64_t PIECE_WORK = 1 << 16;
inline int64_t items_for_work(int64_t per_item)
{
    return PIECE_WORK / std::max<int64_t>(per_item, 1) + 1;
}
