// Outputs written beside their targets and renamed into place when complete.
#include "show/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

#include "show/stop.h"

namespace halvora::show {

namespace {

bool isDevNull(const struct stat& st) {
    struct stat null {};
    return stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == null.st_rdev;
}

// ".NAME.XXXXXX" + suffix in the folder of `target`, NAME shortened so that the whole stays a valid name.
std::string temporaryName(const std::string& target, const char* suffix, unsigned long long tag) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    char random[16];
    std::snprintf(random, sizeof random, ".%06llx", tag & 0xFFFFFFu);
    const size_t room = NAME_MAX - 1 - std::strlen(random) - std::strlen(suffix);
    if (name.size() > room) name.resize(room);
    return folder + "." + name + random + suffix;
}

unsigned long long nextTag() {
    static std::random_device device;
    static std::mt19937_64 generator((static_cast<unsigned long long>(device()) << 32) ^ getpid());
    return generator();
}

// Creates a new temporary beside `target` with `mode`; registers it for removal on an immediate exit.
bool createTemporary(const std::string& target, const char* suffix, mode_t mode, std::string* path, int* slot,
                     std::string* error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryName(target, suffix, nextTag());
        // A stop signal between the file's making and its registration would leave it: held until then.
        sigset_t stops, before;
        sigemptyset(&stops);
        for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stops, s);
        pthread_sigmask(SIG_BLOCK, &stops, &before);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        const int openError = errno;
        if (fd >= 0) *slot = registerTemporary(name.c_str());
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (fd < 0) {
            if (openError == EEXIST) continue;
            *error = systemError(target, openError);
            return false;
        }
        if (mode != 0) fchmod(fd, mode);
        close(fd);
        *path = std::move(name);
        return true;
    }
    *error = systemError(target, EEXIST);
    return false;
}

}  // namespace

std::string systemError(const std::string& path, int error) { return path + ": " + std::strerror(error); }

OutputFile::OutputFile(OutputFile&& other) noexcept
    : target_(std::move(other.target_)),
      path_(std::move(other.path_)),
      slot_(std::exchange(other.slot_, -1)),
      temporary_(std::exchange(other.temporary_, false)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        discard();
        target_ = std::move(other.target_);
        path_ = std::move(other.path_);
        slot_ = std::exchange(other.slot_, -1);
        temporary_ = std::exchange(other.temporary_, false);
    }
    return *this;
}

bool OutputFile::begin(std::string* error, const char* suffix) {
    struct stat st {};
    mode_t mode = 0;
    if (stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            *error = target_ + ": is a folder";
            return false;
        }
        if (isDevNull(st)) {
            path_ = "/dev/null";
            return true;
        }
        if (!S_ISREG(st.st_mode)) {
            *error = target_ + ": not a regular file";
            return false;
        }
        if (access(target_.c_str(), W_OK) != 0) {
            *error = systemError(target_, errno);
            return false;
        }
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        *error = systemError(target_, errno);
        return false;
    }
    // A symbolic link is written through: the file it names is replaced, the link kept.
    std::string where = target_;
    if (char* real = realpath(target_.c_str(), nullptr)) {
        where = real;
        std::free(real);
    }
    if (!createTemporary(where, suffix, mode, &path_, &slot_, error)) return false;
    realTarget_ = where;
    temporary_ = true;
    return true;
}

bool OutputFile::commit(std::string* error) {
    if (!temporary_) return true;
    if (rename(path_.c_str(), realTarget_.c_str()) != 0) {
        *error = systemError(target_, errno);
        discard();
        return false;
    }
    forgetTemporary(slot_);
    slot_ = -1;
    temporary_ = false;
    return true;
}

void OutputFile::discard() {
    if (temporary_) unlink(path_.c_str());
    forgetTemporary(slot_);
    slot_ = -1;
    temporary_ = false;
}

bool makeTemporary(const std::string& target, const char* suffix, OutputFile* out, std::string* error) {
    OutputFile file(target);
    if (!createTemporary(target, suffix, 0, &file.path_, &file.slot_, error)) return false;
    file.temporary_ = true;
    file.realTarget_.clear();
    *out = std::move(file);
    return true;
}

}  // namespace halvora::show
