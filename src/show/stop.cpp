// Signal handling and the registry of temporaries that an immediate exit removes.
#include "show/stop.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace halvora::show {

namespace {

constexpr int kSlots = 64;
constexpr int kPathMax = 4096;

// Written by handlers on any thread, so they are lock-free atomics and fixed buffers.
std::atomic<int> receivedSignal{0};
std::atomic<bool> graceful{false};
std::atomic<bool> slotUsed[kSlots];
std::atomic<bool> slotReady[kSlots];
char slotPath[kSlots][kPathMax];

void writeLine(const char* text) {
    const ssize_t ignored = ::write(2, text, std::strlen(text));
    (void)ignored;
}

extern "C" void onStopSignal(int signal) {
    int expected = 0;
    const bool first = receivedSignal.compare_exchange_strong(expected, signal);
    if (first && graceful.load()) return;
    removeTemporaries();
    _exit(stopExitCode(first ? signal : expected));
}

[[noreturn]] void onTerminate() {
    bool outOfMemory = false;
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        } catch (...) {
        }
    }
    removeTemporaries();
    if (outOfMemory) {
        writeLine("halvora: out of memory\n");
        _exit(1);
    }
    writeLine("halvora: internal error\n");
    std::abort();
}

}  // namespace

void installStopHandlers() {
    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stop.sa_mask, s);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(s, &stop, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
    std::set_terminate(onTerminate);
}

int stopSignal() { return receivedSignal.load(); }

int stopExitCode(int signal) { return 128 + signal; }

void setStopGraceful(bool on) { graceful.store(on); }

int registerTemporary(const char* path) {
    if (std::strlen(path) >= kPathMax) return -1;
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (!slotUsed[i].compare_exchange_strong(expected, true)) continue;
        std::strcpy(slotPath[i], path);
        slotReady[i].store(true);
        return i;
    }
    return -1;
}

void forgetTemporary(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    slotReady[slot].store(false);
    slotUsed[slot].store(false);
}

void removeTemporaries() {
    for (int i = 0; i < kSlots; ++i)
        if (slotReady[i].load()) ::unlink(slotPath[i]);
}

void requestStop(int signal) {
    int expected = 0;
    receivedSignal.compare_exchange_strong(expected, signal);
}

}  // namespace halvora::show
