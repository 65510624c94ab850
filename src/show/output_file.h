// Output files of a run (captures, traces, shots, the contact sheet): checked before the first frame,
// and removed after a failure only when this run made them. Interrupts that end a capture cleanly.
#pragma once
#include <signal.h>

#include <string>

namespace halvora::show {

// Exit code of a run that an interrupt ended: 128 + the signal number (130 for SIGINT, 143 for SIGTERM).
int interruptExitCode(int signal);

class OutputFile {
public:
    OutputFile() = default;
    explicit OutputFile(std::string path) : path_(std::move(path)) {}
    // A file this run has just made itself (it is removed by discard()).
    static OutputFile made(std::string path) {
        OutputFile file(std::move(path));
        file.created_ = true;
        return file;
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;

    // True when the path can be written: an existing regular file that we may write (left as it is),
    // or a new file in an existing folder (created now, empty). Otherwise false and `error` says why.
    bool probe(std::string* error);
    // Removes the file if the probe created it; an existing file or folder of that name is never removed.
    void discard();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool created_ = false;
};

// "path: reason" from errno, for messages.
std::string systemError(const std::string& path, int error);

// While one lives, SIGINT and SIGTERM are recorded instead of ending the process, and SIGPIPE is ignored
// (a pipe whose reader has gone reports a write error instead). The previous handlers come back after.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;
    // The first signal received since the guard was made, or 0.
    static int received();

private:
    struct sigaction previousInt_ {}, previousTerm_{}, previousPipe_{};
};

}  // namespace halvora::show
