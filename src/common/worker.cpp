// The worker thread that shares rows with the frame loop and takes its background task.
#include "common/worker.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace halvora {

namespace {

// After a job the worker watches for the next one this long before it sleeps: a frame opens its
// jobs a few microseconds apart, and waking a sleeping thread costs tens of microseconds, often
// more than the job's share. A fixed-step frame takes about half a millisecond, so the worker
// stays awake from one to the next (100 microseconds let it sleep and wake about once a frame,
// and the whole show took about a tenth longer). Between frames of a real-time run it sleeps.
constexpr std::chrono::microseconds kWatchAfterJob{500};

void cpuRelax() {
#if defined(__SSE2__)
    _mm_pause();
#endif
}

// One job at a time. The caller fills in the job, counts it in `job`, opens it, and takes ranges by
// bumping `next`; the worker joins a job it has not seen while it is open, marking itself inside;
// the caller closes the job and waits until the worker is no longer inside before it returns. The
// worker checks `open` before `job` (the caller counts before it opens), so a job it joins is
// always the one whose fields it reads.
// Beside the jobs, one background task at a time: whichever thread claims it first runs it.
struct Worker {
    enum Background : int { kNone, kWaiting, kRunning, kDone };

    std::mutex mutex;
    std::condition_variable wake;       // a job or a task arrived while the worker slept, or stop
    std::thread thread;
    std::atomic<unsigned> job{0};       // counts jobs opened
    std::atomic<bool> open{false};
    std::atomic<bool> inside{false};    // the worker is taking ranges of a job
    std::atomic<bool> sleeping{false};  // the worker waits on `wake`
    std::atomic<bool> stop{false};      // set under mutex
    int count = 0, chunk = 1;
    void (*rows)(void*, int, int) = nullptr;
    void* context = nullptr;
    std::atomic<int> next{0};
    std::atomic<int> background{kNone};
    void (*task)(void*) = nullptr;
    void* taskContext = nullptr;
    void (*inlineTask)(void*) = nullptr;        // a task started while the worker is not in use
    void* inlineContext = nullptr;
    void (*plainTask)() = nullptr;              // startBackground's plain function, run through its context
    std::atomic<bool> oneThreadForced{false};  // forceOneThread

    // Runs the background task if it is still waiting for a thread; true when this call ran it.
    bool claimBackground() {
        int expected = kWaiting;
        if (!background.compare_exchange_strong(expected, kRunning)) return false;
        task(taskContext);
        background.store(kDone);
        return true;
    }

    // Takes and runs ranges until none is left.
    void drain() {
        for (int first; (first = next.fetch_add(chunk, std::memory_order_relaxed)) < count;)
            rows(context, first, std::min(first + chunk, count));
    }

    // Waits for a job not yet seen or a waiting background task; false on stop.
    bool waitForWork(unsigned seen) {
        const auto until = std::chrono::steady_clock::now() + kWatchAfterJob;
        const auto arrived = [&] { return job.load() != seen || background.load() == kWaiting; };
        for (int spins = 0; !arrived(); ++spins) {
            cpuRelax();
            if (spins % 64 == 63 && std::chrono::steady_clock::now() > until) {
                std::unique_lock lock(mutex);
                sleeping.store(true);
                wake.wait(lock, [&] { return stop || arrived(); });
                sleeping.store(false);
                return !stop;
            }
        }
        return !stop;
    }

    void wakeIfSleeping() {
        if (sleeping.load()) {
            std::lock_guard lock(mutex);
            wake.notify_one();
        }
    }

    void loop() {
        for (unsigned seen = 0; waitForWork(seen);) {
            claimBackground();
            if (job.load() == seen) continue;
            inside.store(true);
            const bool joinable = open.load();
            seen = job.load();
            if (joinable) drain();
            inside.store(false);
        }
    }

    void run(int newCount, int newChunk, void (*newRows)(void*, int, int), void* newContext) {
        count = newCount;
        chunk = newChunk;
        rows = newRows;
        context = newContext;
        next.store(0, std::memory_order_relaxed);
        job.fetch_add(1);
        open.store(true);
        wakeIfSleeping();
        drain();
        open.store(false);
        // The worker is finishing its last range, or was stopped by the system inside the job.
        waitWhile([&] { return inside.load(); });
    }

    void startBackground(void (*newTask)(void*), void* context) {
        task = newTask;
        taskContext = context;
        background.store(kWaiting);
        wakeIfSleeping();
    }

    void finishBackground() {
        if (!claimBackground()) waitWhile([&] { return background.load() == kRunning; });
        background.store(kNone);
    }

    template <typename Condition>
    static void waitWhile(Condition condition) {
        for (int spins = 1; condition(); ++spins) {
            if (spins % 1024 == 0) std::this_thread::yield();
            else cpuRelax();
        }
    }

    ~Worker() {
        if (!thread.joinable()) return;
        {
            std::lock_guard lock(mutex);
            stop = true;
            job.fetch_add(1);
        }
        wake.notify_one();
        thread.join();
    }
};

bool readWorkerEnabled() {
    const char* threads = std::getenv("HALVORA_THREADS");
    if (threads && std::strcmp(threads, "1") == 0) return false;
    return std::thread::hardware_concurrency() > 1;
}

Worker& worker() {
    static Worker w;
    return w;
}

// Starts the worker thread once; false when it is not running (the system refused a thread).
bool workerRunning(Worker& w) {
    static const bool running = [&w] {
        // The worker starts with every signal blocked, so that signals still reach the frame loop.
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous);
        try {
            w.thread = std::thread([&w] { w.loop(); });
        } catch (const std::system_error&) {
            // no thread: every range runs on the calling thread
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return w.thread.joinable();
    }();
    return running;
}

}  // namespace

bool workerEnabled() {
    static const bool enabled = readWorkerEnabled();
    return enabled && !worker().oneThreadForced.load(std::memory_order_relaxed);
}

void forceOneThread(bool oneThread) { worker().oneThreadForced.store(oneThread, std::memory_order_relaxed); }

void shareRowsThrough(int count, int chunk, void (*rows)(void*, int, int), void* context) {
    if (count <= 0) return;
    chunk = std::max(chunk, 1);
    Worker& w = worker();
    if (!workerEnabled() || count <= chunk || !workerRunning(w)) {
        for (int first = 0; first < count; first += chunk) rows(context, first, std::min(first + chunk, count));
        return;
    }
    w.run(count, chunk, rows, context);
}

void waitUntilAtLeast(const std::atomic<int>& value, int target) {
    Worker::waitWhile([&] { return value.load(std::memory_order_acquire) < target; });
}

void startBackgroundThrough(void (*task)(void* context), void* context) {
    Worker& w = worker();
    if (!workerEnabled() || !workerRunning(w)) {
        w.inlineTask = task;
        w.inlineContext = context;
        return;
    }
    w.startBackground(task, context);
}

void startBackground(void (*task)()) {
    Worker& w = worker();
    w.plainTask = task;
    startBackgroundThrough([](void* plain) { (*static_cast<void (**)()>(plain))(); }, &w.plainTask);
}

void finishBackground() {
    Worker& w = worker();
    if (w.inlineTask) {
        std::exchange(w.inlineTask, nullptr)(w.inlineContext);
        return;
    }
    w.finishBackground();
}

}  // namespace halvora
