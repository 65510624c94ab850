// The second core for the heavy scenes: a range of rows shared between the calling thread and one
// long-lived worker thread, and one task at a time run beside the frame loop.
#pragma once
#include <algorithm>
#include <atomic>
#include <type_traits>

namespace halvora {

// Whether shareRows uses the worker: not when the machine reports one core or fewer, nor when the
// environment variable HALVORA_THREADS is "1" (read once, at the first call), nor while
// forceOneThread(true) holds.
bool workerEnabled();
void forceOneThread(bool oneThread);

// Runs rows(first, end) over ranges of at most `chunk` rows that together cover [0, count) once
// each, and returns when all have run. The calling thread and the worker take ranges in turn from
// the top, so the split depends on timing: rows must write disjoint results that depend only on
// the range. Without the worker the calling thread runs rows(0, count) in chunks all alone. Called
// from one thread at a time (the frame loop).
void shareRowsThrough(int count, int chunk, void (*rows)(void* context, int first, int end), void* context);

// Runs task(context) once, on the worker if it gets to it first, else on the caller within
// finishBackground, which returns once it has run. One task at a time, started and finished by the
// same thread (start-up, then the frame loop); without the worker, finishBackground runs it. A task
// must not throw: it keeps what it would throw for its starter (see Show's start-up preparation).
void startBackgroundThrough(void (*task)(void* context), void* context);
void startBackground(void (*task)());
void finishBackground();

// The same for any callable, which must live until finishBackground has returned.
template <typename Task>
void startBackground(Task& task) {
    startBackgroundThrough([](void* c) { (*static_cast<Task*>(c))(); }, &task);
}

template <typename Rows>
void shareRows(int count, int chunk, Rows&& rows) {
    using R = std::remove_reference_t<Rows>;
    shareRowsThrough(count, chunk, [](void* c, int first, int end) { (*static_cast<R*>(c))(first, end); }, &rows);
}

// Returns once value holds at least target (read with acquire ordering), spinning politely.
void waitUntilAtLeast(const std::atomic<int>& value, int target);

// Two passes over rows [0, count) that each go through the rows in order, run as a pipeline: first
// on one thread, second on the other, in bands of `band` rows. second(r, end) starts once first has
// finished rows up to end - 1 + lead (or all of them); first's writes to those rows are visible to
// it. On one thread, all of first runs before second.
template <typename First, typename Second>
void pipeRows(int count, int band, int lead, First&& first, Second&& second) {
    std::atomic<int> done{0};  // rows first has finished
    // The two stages are ranges 0 and 1 of one shared job: ranges are taken from the top, so the
    // first stage has always been taken by the time the second waits for it.
    shareRows(2, 1, [&](int stage, int) {
        for (int r = 0; r < count; r += band) {
            const int end = std::min(r + band, count);
            if (stage == 0) {
                first(r, end);
                done.store(end, std::memory_order_release);
            } else {
                waitUntilAtLeast(done, std::min(end + lead, count));
                second(r, end);
            }
        }
    });
}

}  // namespace halvora
