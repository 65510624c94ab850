// Deterministic capture: Y4M + WAV, or MP4/MKV through ffmpeg.
#include "review/review.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "review/headless.h"
#include "show/output_file.h"
#include "show/stop.h"
#include "picture/picture.h"

extern char** environ;

namespace halvora::review {

using namespace show;

namespace {

// Enlarges a 0x00RRGGBB frame K times (nearest neighbour) into `out`.
void scaleFrame(const uint32_t* screen, int w, int h, int k, std::vector<uint32_t>& out) {
    out.resize(static_cast<size_t>(w) * k * h * k);
    uint32_t* dst = out.data();
    for (int y = 0; y < h; ++y) {
        uint32_t* row = dst;
        for (int x = 0; x < w; ++x)
            for (int i = 0; i < k; ++i) *dst++ = screen[y * w + x];
        for (int i = 1; i < k; ++i) {
            std::memcpy(dst, row, sizeof(uint32_t) * w * k);
            dst += w * k;
        }
    }
}

// A file written in whole pieces; the first write error is kept (with errno's reason) and ends the writing.
class CheckedFile {
public:
    // Writes to `path`; messages name `shown` (the target a temporary stands for).
    bool open(const std::string& path, const std::string& shown) {
        path_ = shown;
        file_ = std::fopen(path.c_str(), "wb");
        return file_ ? true : fail();
    }
    bool write(const void* data, size_t bytes) {
        if (!ok()) return false;
        return std::fwrite(data, 1, bytes, file_) == bytes || fail();
    }
    bool seekStart() { return ok() && (std::fseek(file_, 0, SEEK_SET) == 0 || fail()); }
    bool close() {
        if (!file_) return ok();
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        return closed || fail();
    }
    ~CheckedFile() {
        if (file_) std::fclose(file_);
    }
    bool ok() const { return file_ != nullptr && error_.empty(); }
    const std::string& error() const { return error_; }

private:
    bool fail() {
        if (error_.empty()) error_ = systemError(path_, errno);
        return false;
    }
    std::string path_;
    std::FILE* file_ = nullptr;
    std::string error_;
};

// 16-bit stereo PCM at 44.1 kHz; the sizes are written when the file is closed.
class WavWriter {
public:
    bool open(const std::string& path, const std::string& shown) {
        const unsigned char header[44] = {};
        return file_.open(path, shown) && file_.write(header, sizeof header);
    }
    void write(const int16_t* frames, int count) {
        if (count <= 0) return;
        bytes_.resize(static_cast<size_t>(count) * 4);
        for (size_t i = 0; i < static_cast<size_t>(count) * 2; ++i) {
            const uint16_t s = static_cast<uint16_t>(frames[i]);
            bytes_[2 * i] = static_cast<unsigned char>(s & 0xFF);
            bytes_[2 * i + 1] = static_cast<unsigned char>(s >> 8);
        }
        if (file_.write(bytes_.data(), bytes_.size())) dataBytes_ += bytes_.size();
    }
    bool close() {
        unsigned char h[44];
        auto put32 = [&](int at, uint32_t v) {
            for (int i = 0; i < 4; ++i) h[at + i] = static_cast<unsigned char>(v >> (8 * i));
        };
        auto put16 = [&](int at, uint16_t v) {
            h[at] = static_cast<unsigned char>(v & 0xFF);
            h[at + 1] = static_cast<unsigned char>(v >> 8);
        };
        std::memcpy(h, "RIFF", 4);
        put32(4, static_cast<uint32_t>(36 + dataBytes_));
        std::memcpy(h + 8, "WAVEfmt ", 8);
        put32(16, 16);
        put16(20, 1);           // PCM
        put16(22, 2);           // stereo
        put32(24, 44100);
        put32(28, 44100 * 4);   // bytes per second
        put16(32, 4);           // block align
        put16(34, 16);          // bits
        std::memcpy(h + 36, "data", 4);
        put32(40, static_cast<uint32_t>(dataBytes_));
        const bool headerOk = file_.seekStart() && file_.write(h, sizeof h);
        return file_.close() && headerOk;
    }
    bool ok() const { return file_.ok(); }
    const std::string& error() const { return file_.error(); }
    uint64_t frames() const { return dataBytes_ / 4; }

private:
    CheckedFile file_;
    std::vector<unsigned char> bytes_;
    uint64_t dataBytes_ = 0;
};

// YUV4MPEG2, 4:4:4, BT.601 studio range; every frame written whole or the writing stops.
class Y4mWriter {
public:
    bool open(const std::string& path, const std::string& shown, int w, int h, int fps) {
        w_ = w;
        h_ = h;
        planes_.resize(static_cast<size_t>(w) * h * 3);
        const std::string header = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F" +
                                   std::to_string(fps) + ":1 Ip A1:1 C444\n";
        return file_.open(path, shown) && file_.write(header.data(), header.size());
    }
    bool write(const uint32_t* frame) {
        const size_t n = static_cast<size_t>(w_) * h_;
        uint8_t* yp = planes_.data();
        uint8_t* up = yp + n;
        uint8_t* vp = up + n;
        for (size_t i = 0; i < n; ++i) {
            const int r = (frame[i] >> 16) & 255, g = (frame[i] >> 8) & 255, b = frame[i] & 255;
            yp[i] = static_cast<uint8_t>((66 * r + 129 * g + 25 * b + 128 + 4096) >> 8);
            up[i] = static_cast<uint8_t>((-38 * r - 74 * g + 112 * b + 128 + 32768) >> 8);
            vp[i] = static_cast<uint8_t>((112 * r - 94 * g - 18 * b + 128 + 32768) >> 8);
        }
        return file_.write("FRAME\n", 6) && file_.write(planes_.data(), planes_.size());
    }
    bool close() { return file_.close(); }
    const std::string& error() const { return file_.error(); }

private:
    CheckedFile file_;
    int w_ = 0, h_ = 0;
    std::vector<uint8_t> planes_;
};

// Runs a program with an argument vector (no shell) in a process group of its own, so that a terminal's
// interrupt reaches only us; optionally feeds its standard input. Its standard output and error go to
// /dev/null: what went wrong is said in one line of ours.
class Child {
public:
    // False with `error` set when the program cannot be started.
    bool start(const std::vector<std::string>& args, bool pipeInput, std::string* error) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int fds[2] = {-1, -1};
        if (pipeInput && pipe2(fds, O_CLOEXEC) != 0) {
            *error = std::string("cannot make a pipe (") + std::strerror(errno) + ")";
            return false;
        }
        // A pipe of several frames lets the drawing run ahead while the program is busy; the largest
        // size the system allows is taken, the default one kept when it allows none of these.
        if (pipeInput)
            for (const int bytes : {16 << 20, 4 << 20, 1 << 20})
                if (fcntl(fds[1], F_SETPIPE_SZ, bytes) >= 0) break;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (pipeInput) posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // The program gets the default signal actions and none blocked, whatever ours are.
        sigset_t none, stops;
        sigemptyset(&none);
        sigemptyset(&stops);
        for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) sigaddset(&stops, s);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &stops);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setpgroup(&attributes, 0);
        const int rc = posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (pipeInput) close(fds[0]);
        if (rc != 0) {
            pid_ = 0;
            if (pipeInput) close(fds[1]);
            *error = args[0] + " cannot be started (" + std::strerror(rc) + ")";
            return false;
        }
        if (pipeInput) {
            input_ = fds[1];
            fcntl(input_, F_SETFL, fcntl(input_, F_GETFL) | O_NONBLOCK);
        }
        return true;
    }
    // Writes all of `data`; false once the program has stopped reading, has taken nothing for
    // kWriteDeadline, or has taken nothing for kGrace since a stop signal came.
    bool write(const void* data, size_t bytes) {
        using SteadyClock = std::chrono::steady_clock;
        const char* p = static_cast<const char*>(data);
        SteadyClock::time_point lastProgress = SteadyClock::now();
        bool stopSeen = false;
        while (ok_ && bytes > 0) {
            const ssize_t n = ::write(input_, p, bytes);
            if (n > 0) {
                p += n;
                bytes -= static_cast<size_t>(n);
                lastProgress = SteadyClock::now();
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                const SteadyClock::time_point now = SteadyClock::now();
                if (!stopSeen && stopSignal() != 0) stopSeen = true, lastProgress = std::max(lastProgress, now);
                if (now - lastProgress > (stopSeen ? SteadyClock::duration(kGrace) : SteadyClock::duration(kWriteDeadline))) {
                    ok_ = false;
                    break;
                }
                pollfd waiting{input_, POLLOUT, 0};
                poll(&waiting, 1, 20);
                continue;
            }
            ok_ = false;
        }
        return ok_;
    }
    // Closes the input and waits; true when the program exited with 0 and took all its input. Once a
    // stop signal has come, or the program stopped taking its input, it is killed (and the result is
    // false) when `output` (the file it writes, if any) has not grown for kGrace.
    bool finish(const std::string& output = "") {
        using SteadyClock = std::chrono::steady_clock;
        if (input_ >= 0) {
            close(input_);
            input_ = -1;
        }
        if (pid_ <= 0) return false;
        int status = 0;
        bool watching = false, killed = false;
        SteadyClock::time_point lastProgress{};
        off_t lastSize = -1;
        for (;;) {
            const pid_t waited = waitpid(pid_, &status, WNOHANG);
            if (waited == pid_) break;
            if (waited < 0 && errno != EINTR) {
                pid_ = 0;
                return false;
            }
            const SteadyClock::time_point now = SteadyClock::now();
            struct stat st {};
            const off_t size = !output.empty() && stat(output.c_str(), &st) == 0 ? st.st_size : -1;
            if (!watching && (stopSignal() != 0 || !ok_)) watching = true, lastProgress = now;
            if (size != lastSize) lastSize = size, lastProgress = now;
            if (watching && !killed && now - lastProgress > kGrace) {
                kill(-pid_, SIGKILL);  // its whole process group
                killed = true;
            }
            usleep(5000);
        }
        pid_ = 0;
        return !killed && ok_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    ~Child() { finish(); }

private:
    static constexpr std::chrono::seconds kWriteDeadline{60};
    static constexpr std::chrono::milliseconds kGrace{800};
    pid_t pid_ = 0;
    int input_ = -1;
    bool ok_ = true;
};

// The extension of `path` in lower case (".MP4" is ".mp4"), or "".
std::string lowerExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return "";
    std::string ext = path.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The Y4M and WAV targets of a capture to `path`: the name given keeps its own spelling, the other
// file takes its base ("a.Y4M": "a.Y4M" + "a.wav"; "a": "a.y4m" + "a.wav").
std::pair<std::string, std::string> y4mAndWavTargets(const std::string& path) {
    const std::string ext = lowerExtension(path);
    const std::string base = ext == ".y4m" || ext == ".wav" ? path.substr(0, path.size() - ext.size()) : path;
    return {ext == ".y4m" ? path : base + ".y4m", ext == ".wav" ? path : base + ".wav"};
}

// A path ffmpeg takes as a file name whatever its first character ("-x.mp4" is not an option).
std::string ffmpegFile(const std::string& path) { return "file:" + path; }

}  // namespace

int runCapture(const Options& options) {
    const std::string target = options.capturePath;
    const std::string extension = lowerExtension(target);
    const bool viaFfmpeg = extension == ".mp4" || extension == ".mkv";
    const int k = options.captureScale;
    const int w = (options.resolutionChoice == 2 ? 320 : 640) * k;
    const int h = (options.resolutionChoice == 2 ? 240 : 480) * k;

    // Every file is checked and its temporary made before the first frame. Through ffmpeg the picture is
    // encoded to H.264 while the run goes on (the encoder works on the other core) and the sound goes to
    // a WAV; at the end the sound is encoded and joined to the video stream as it is. Otherwise the target
    // is BASE.y4m + BASE.wav. Only a run that succeeds (or a stop signal ends) puts its files in place.
    ShowOutputs outputs(options);
    if (!outputs.begin()) return 1;
    std::string error;
    const auto [y4mTarget, wavTargetName] = y4mAndWavTargets(target);
    OutputFile targetFile(viaFfmpeg ? target : y4mTarget);
    OutputFile wavTarget, videoFile, audioFile;
    bool ok = targetFile.begin(&error);
    if (ok && viaFfmpeg)
        ok = makeTemporary(target, ".video.nut", &videoFile, &error) && makeTemporary(target, ".wav", &audioFile, &error);
    else if (ok)
        wavTarget = OutputFile(wavTargetName), ok = wavTarget.begin(&error);
    if (!ok) {
        std::fprintf(stderr, "halvora: cannot write the capture %s\n", error.c_str());
        return 1;
    }
    const std::string& videoPath = viaFfmpeg ? videoFile.path() : targetFile.path();
    const std::string& audioPath = viaFfmpeg ? audioFile.path() : wavTarget.path();

    WavWriter wav;
    Y4mWriter y4m;
    Child encoder;
    ok = wav.open(audioPath, viaFfmpeg ? target : wavTarget.target());
    if (!ok) {
        error = wav.error();
    } else if (viaFfmpeg) {
        // The NUT stream keeps a time base of 1/fps: frame k is stamped k/fps exactly.
        ok = encoder.start({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostats", "-y", "-f", "rawvideo",
                            "-pix_fmt", "bgr0", "-video_size", std::to_string(w) + "x" + std::to_string(h),
                            "-framerate", std::to_string(options.fps), "-i", "-", "-c:v", "libx264", "-preset",
                            "superfast", "-crf", "16", "-pix_fmt", "yuv420p", "-f", "nut", ffmpegFile(videoPath)},
                           true, &error);
        if (!ok) error = target + ": " + error;
    } else {
        ok = y4m.open(videoPath, targetFile.target(), w, h, options.fps);
        if (!ok) error = y4m.error();
    }
    if (!ok) {
        std::fprintf(stderr, "halvora: cannot write the capture %s\n", error.c_str());
        return 1;
    }

    Progress progress("capture", songPosition(options.startOrder, options.startRow));
    std::vector<uint32_t> scaled;
    int64_t frames = 0;
    const int rc = runHeadless(
        options, outputs,
        [&](const PresentedFrame& f) {
            const uint32_t* pixels = f.screen;
            if (k > 1) {
                scaleFrame(f.screen, f.width, f.height, k, scaled);
                pixels = scaled.data();
            }
            bool written = viaFfmpeg ? encoder.write(pixels, sizeof(uint32_t) * size_t(w) * h) : y4m.write(pixels);
            if (!written) error = viaFfmpeg ? (stopSignal() != 0 ? "" : "ffmpeg stopped taking frames") : y4m.error();
            else if (!wav.ok()) error = wav.error(), written = false;
            else frames = f.index + 1;
            progress.update(frames, songPosition(f.clock));
            return written;
        },
        [&](const int16_t* samples, int count) { wav.write(samples, count); });
    const int stopped = stopSignal();
    const uint64_t audioFrames = wav.frames();
    ok = (rc == 0 || stopped != 0) && error.empty() && !outputs.failed() && frames > 0;
    if (!wav.close() && ok) error = wav.error(), ok = false;
    if (viaFfmpeg) {
        if (!encoder.finish(videoPath) && ok) error = stopped != 0 ? "" : "ffmpeg could not write the video", ok = false;
    } else if (!y4m.close() && ok) {
        error = y4m.error(), ok = false;
    }

    if (ok && viaFfmpeg) {
        Child mux;
        std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-nostats", "-y",
                                         "-i", ffmpegFile(videoPath), "-i", ffmpegFile(audioFile.path()), "-map", "0:v",
                                         "-map", "1:a", "-c:v", "copy", "-c:a", "aac", "-b:a", "256k", "-shortest"};
        if (extension == ".mp4") {
            for (const char* a : {"-movflags", "+faststart", "-f", "mp4"}) args.emplace_back(a);
        } else {
            for (const char* a : {"-f", "matroska"}) args.emplace_back(a);
        }
        args.push_back(ffmpegFile(targetFile.path()));
        ok = mux.start(args, false, &error) && mux.finish(targetFile.path());
        if (!ok) error = stopped != 0 || stopSignal() != 0 ? "" : "ffmpeg could not write " + target;
    }
    videoFile.discard();
    audioFile.discard();
    const std::string kept = viaFfmpeg ? target : targetFile.target() + " + " + wavTarget.target();
    if (ok) ok = outputs.finish(stopped != 0);
    if (ok && !(targetFile.commit(&error) && wavTarget.commit(&error) && outputs.commit())) {
        std::fprintf(stderr, "halvora: cannot write the capture %s\n", error.c_str());
        return 1;
    }
    if (!ok) {
        progress.abandon();
        if (stopSignal() != 0) {
            std::fprintf(stderr, "halvora: capture interrupted after %lld frames; nothing kept\n",
                         static_cast<long long>(frames));
            return stopExitCode(stopSignal());
        }
        if (!error.empty()) std::fprintf(stderr, "halvora: the capture failed: %s\n", error.c_str());
        return rc != 0 ? rc : 1;
    }
    progress.finish(std::to_string(audioFrames) + " audio frames, " + kept);
    if (stopped != 0) {
        std::fprintf(stderr, "halvora: capture interrupted after %lld frames; kept in %s\n",
                     static_cast<long long>(frames), kept.c_str());
        return stopExitCode(stopped);
    }
    return 0;
}

}  // namespace halvora::review
