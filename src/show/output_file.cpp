// Output files probed up front and removed only by their maker; signals that end a capture cleanly.
#include "show/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

namespace halvora::show {

int interruptExitCode(int signal) { return 128 + signal; }

std::string systemError(const std::string& path, int error) { return path + ": " + std::strerror(error); }

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)), created_(std::exchange(other.created_, false)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    path_ = std::move(other.path_);
    created_ = std::exchange(other.created_, false);
    return *this;
}

bool OutputFile::probe(std::string* error) {
    struct stat st {};
    if (stat(path_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            *error = path_ + ": is a folder";
            return false;
        }
        if (access(path_.c_str(), W_OK) != 0) {
            *error = systemError(path_, errno);
            return false;
        }
        return true;
    }
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = systemError(path_, errno);
        return false;
    }
    close(fd);
    created_ = true;
    return true;
}

void OutputFile::discard() {
    if (created_) unlink(path_.c_str());
    created_ = false;
}

namespace {

// Written by the signal handler, so it cannot live in an object.
volatile std::sig_atomic_t receivedSignal = 0;

extern "C" void recordSignal(int signal) {
    if (receivedSignal == 0) receivedSignal = signal;
}

}  // namespace

InterruptGuard::InterruptGuard() {
    receivedSignal = 0;
    struct sigaction record {};
    record.sa_handler = recordSignal;
    sigemptyset(&record.sa_mask);
    sigaction(SIGINT, &record, &previousInt_);
    sigaction(SIGTERM, &record, &previousTerm_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previousPipe_);
}

InterruptGuard::~InterruptGuard() {
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
    sigaction(SIGPIPE, &previousPipe_, nullptr);
}

int InterruptGuard::received() { return receivedSignal; }

}  // namespace halvora::show
