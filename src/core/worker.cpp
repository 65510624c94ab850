// The worker thread that shares rows with the frame loop.
#include "core/worker.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace halvora::core {

namespace {

// One job at a time: the ranges are taken by bumping `next`; the worker may join only while the
// job is open, and the caller closes it and waits for the worker to leave before returning.
struct Worker {
    std::mutex mutex;
    std::condition_variable wake;   // a job opened, or stop
    std::condition_variable left;   // the worker left a job
    std::thread thread;
    bool open = false, busy = false, stop = false;
    unsigned job = 0;               // counts jobs opened; the worker joins each at most once
    int count = 0, chunk = 1;
    void (*rows)(void*, int, int) = nullptr;
    void* context = nullptr;
    std::atomic<int> next{0};

    // Takes and runs ranges until none is left.
    void drain() {
        for (int first; (first = next.fetch_add(chunk, std::memory_order_relaxed)) < count;)
            rows(context, first, std::min(first + chunk, count));
    }

    void loop() {
        unsigned seen = 0;
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stop || (open && job != seen); });
            if (stop) return;
            seen = job;
            busy = true;
            lock.unlock();
            drain();
            lock.lock();
            busy = false;
            left.notify_one();
        }
    }

    ~Worker() {
        if (!thread.joinable()) return;
        {
            std::lock_guard lock(mutex);
            stop = true;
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

std::atomic<bool> oneThreadForced{false};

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
    return enabled && !oneThreadForced.load(std::memory_order_relaxed);
}

void forceOneThread(bool oneThread) { oneThreadForced.store(oneThread, std::memory_order_relaxed); }

void shareRowsThrough(int count, int chunk, void (*rows)(void*, int, int), void* context) {
    if (count <= 0) return;
    chunk = std::max(chunk, 1);
    Worker& w = worker();
    if (!workerEnabled() || count <= chunk || !workerRunning(w)) {
        for (int first = 0; first < count; first += chunk) rows(context, first, std::min(first + chunk, count));
        return;
    }
    {
        std::lock_guard lock(w.mutex);
        w.count = count;
        w.chunk = chunk;
        w.rows = rows;
        w.context = context;
        w.next.store(0, std::memory_order_relaxed);
        w.open = true;
        ++w.job;
    }
    w.wake.notify_one();
    w.drain();
    std::unique_lock lock(w.mutex);
    w.open = false;
    w.left.wait(lock, [&] { return !w.busy; });
}

}  // namespace halvora::core
