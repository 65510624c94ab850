// Signal handling and the registry of temporaries that an immediate exit removes.
#include "show/stop.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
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

// Ends the main thread's child processes (an encoder, a message box shown by a process of its own)
// before we go, and waits for them 0.5 s at most: an encoder still starting would otherwise create
// its output (a temporary of ours) again after it was removed. Reads /proc with plain system calls
// only, as a signal handler may.
void endChildren() {
    char path[64] = "/proc/self/task/";
    char digits[24];
    int n = 0;
    for (long pid = getpid(); pid > 0 && n < 20; pid /= 10) digits[n++] = static_cast<char>('0' + pid % 10);
    size_t at = std::strlen(path);
    while (n > 0) path[at++] = digits[--n];
    std::memcpy(path + at, "/children", 10);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char text[1024];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    pid_t children[128];
    int count = 0;
    long child = 0;
    for (ssize_t i = 0; i <= got; ++i) {
        if (i < got && text[i] >= '0' && text[i] <= '9') {
            child = child * 10 + (text[i] - '0');
        } else {
            if (child > 0 && count < 128) children[count++] = static_cast<pid_t>(child);
            child = 0;
        }
    }
    for (int k = 0; k < count; ++k) {
        ::kill(-children[k], SIGKILL);  // an encoder leads a process group of its own
        ::kill(children[k], SIGKILL);
    }
    for (int k = 0; k < count; ++k)
        for (int wait = 0; wait < 100 && ::waitpid(children[k], nullptr, WNOHANG) == 0; ++wait) {
            const timespec pause{0, 5000000};
            ::nanosleep(&pause, nullptr);
        }
}

extern "C" void onStopSignal(int signal) {
    int expected = 0;
    const bool first = receivedSignal.compare_exchange_strong(expected, signal);
    if (first && graceful.load()) return;
    endChildren();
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
