// Deterministic capture: Y4M + WAV, or MP4/MKV through ffmpeg.
#include "review/review.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "review/headless.h"
#include "show/output_file.h"
#include "picture/picture.h"

extern char** environ;

namespace halvora::review {

using namespace show;

namespace {

namespace fs = std::filesystem;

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
    bool open(const std::string& path) {
        path_ = path;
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
    bool open(const std::string& path) {
        const unsigned char header[44] = {};
        return file_.open(path) && file_.write(header, sizeof header);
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
    bool open(const std::string& path, int w, int h, int fps) {
        w_ = w;
        h_ = h;
        planes_.resize(static_cast<size_t>(w) * h * 3);
        const std::string header = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F" +
                                   std::to_string(fps) + ":1 Ip A1:1 C444\n";
        return file_.open(path) && file_.write(header.data(), header.size());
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
// interrupt reaches only us; optionally feeds its standard input. Standard output goes to /dev/null.
class Child {
public:
    bool start(const std::vector<std::string>& args, bool pipeInput) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int fds[2] = {-1, -1};
        if (pipeInput && pipe2(fds, O_CLOEXEC) != 0) return false;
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
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        const int rc = posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (pipeInput) {
            close(fds[0]);
            if (rc != 0) {
                close(fds[1]);
                return false;
            }
            input_ = fds[1];
        }
        return rc == 0;
    }
    // Writes all of `data`; false once the program has stopped reading.
    bool write(const void* data, size_t bytes) {
        const char* p = static_cast<const char*>(data);
        while (ok_ && bytes > 0) {
            const ssize_t n = ::write(input_, p, bytes);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ok_ = false;
            else {
                p += n;
                bytes -= static_cast<size_t>(n);
            }
        }
        return ok_;
    }
    // Closes the input and waits; true when the program exited with 0 and took all its input.
    bool finish() {
        if (input_ >= 0) {
            close(input_);
            input_ = -1;
        }
        if (pid_ <= 0) return false;
        int status = 0;
        pid_t waited;
        do waited = waitpid(pid_, &status, 0);
        while (waited < 0 && errno == EINTR);
        pid_ = 0;
        return waited > 0 && ok_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    ~Child() { finish(); }

private:
    pid_t pid_ = 0;
    int input_ = -1;
    bool ok_ = true;
};

bool endsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

std::string withoutExtension(const std::string& path) {
    for (const char* ext : {".y4m", ".wav", ".mp4", ".mkv"})
        if (endsWith(path, ext)) return path.substr(0, path.size() - std::strlen(ext));
    return path;
}

// A path ffmpeg takes as a file name whatever its first character ("-x.mp4" is not an option).
std::string ffmpegFile(const std::string& path) { return "file:" + path; }

// A new, uniquely named file beside `target` (".NAME.XXXXXX.SUFFIX"), created empty, for intermediates.
bool makeTemporary(const std::string& target, const char* suffix, OutputFile* out, std::string* error) {
    const fs::path t(target);
    std::string name = ".";
    name.append(t.filename().string()).append(".XXXXXX").append(suffix);
    std::string pattern = (t.parent_path() / name).string();
    const int fd = mkstemps(pattern.data(), static_cast<int>(std::strlen(suffix)));
    if (fd < 0) {
        *error = systemError(pattern, errno);
        return false;
    }
    close(fd);
    *out = OutputFile::made(pattern);
    return true;
}

}  // namespace

int runCapture(const Options& options) {
    const std::string target = options.capturePath;
    const bool viaFfmpeg = endsWith(target, ".mp4") || endsWith(target, ".mkv");
    const int k = options.captureScale;
    const int w = (options.resolutionChoice == 2 ? 320 : 640) * k;
    const int h = (options.resolutionChoice == 2 ? 240 : 480) * k;
    const InterruptGuard interrupts;

    // Every file is probed or made before the first frame. Through ffmpeg the picture is encoded to H.264
    // while the run goes on (the encoder works on the other core) and the sound goes to a WAV; at the
    // end the sound is encoded and joined to the video stream as it is, and only the target is left
    // behind. Otherwise the target is BASE.y4m + BASE.wav.
    std::string error;
    OutputFile targetFile(viaFfmpeg ? target : withoutExtension(target) + ".y4m");
    OutputFile videoFile, audioFile;
    bool ok = targetFile.probe(&error);
    if (ok && viaFfmpeg)
        ok = makeTemporary(target, ".video.mkv", &videoFile, &error) && makeTemporary(target, ".wav", &audioFile, &error);
    else if (ok)
        audioFile = OutputFile(withoutExtension(target) + ".wav"), ok = audioFile.probe(&error);
    auto discardAll = [&] {
        targetFile.discard();
        videoFile.discard();
        audioFile.discard();
    };
    if (!ok) {
        std::fprintf(stderr, "halvora: cannot write the capture %s\n", error.c_str());
        discardAll();
        return 1;
    }
    const std::string& videoPath = viaFfmpeg ? videoFile.path() : targetFile.path();

    WavWriter wav;
    Y4mWriter y4m;
    Child encoder;
    ok = wav.open(audioFile.path());
    if (ok && viaFfmpeg) {
        ok = encoder.start({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr0",
                            "-video_size", std::to_string(w) + "x" + std::to_string(h), "-framerate",
                            std::to_string(options.fps), "-i", "-", "-c:v", "libx264", "-preset", "superfast", "-crf", "16",
                            "-pix_fmt", "yuv420p", ffmpegFile(videoPath)},
                           true);
        if (!ok) error = "cannot start ffmpeg (is it installed?)";
    } else if (ok) {
        ok = y4m.open(videoPath, w, h, options.fps);
        if (!ok) error = y4m.error();
    } else {
        error = wav.error();
    }
    if (!ok) {
        std::fprintf(stderr, "halvora: cannot write the capture %s\n", error.c_str());
        encoder.finish();
        discardAll();
        return 1;
    }

    Progress progress("capture", songPosition(options.startOrder, options.startRow));
    std::vector<uint32_t> scaled;
    int64_t frames = 0;
    const int rc = runHeadless(
        options,
        [&](const PresentedFrame& f) {
            const uint32_t* pixels = f.screen;
            if (k > 1) {
                scaleFrame(f.screen, f.width, f.height, k, scaled);
                pixels = scaled.data();
            }
            bool written = viaFfmpeg ? encoder.write(pixels, sizeof(uint32_t) * size_t(w) * h) : y4m.write(pixels);
            if (!written) error = viaFfmpeg ? "ffmpeg stopped taking frames" : y4m.error();
            else if (!wav.ok()) error = wav.error(), written = false;
            else frames = f.index + 1;
            progress.update(frames, songPosition(f.clock));
            return written && InterruptGuard::received() == 0;
        },
        [&](const int16_t* samples, int count) { wav.write(samples, count); });
    const int interrupted = InterruptGuard::received();
    const uint64_t audioFrames = wav.frames();
    ok = rc == 0 && error.empty();
    if (!wav.close() && error.empty()) error = wav.error(), ok = false;
    if (viaFfmpeg) {
        if (!encoder.finish() && ok) error = "ffmpeg could not write the video", ok = false;
    } else if (!y4m.close() && ok) {
        error = y4m.error(), ok = false;
    }

    if (ok && viaFfmpeg) {
        Child mux;
        ok = mux.start({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", ffmpegFile(videoPath),
                        "-i", ffmpegFile(audioFile.path()), "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "aac", "-b:a", "256k", "-shortest",
                        "-movflags", "+faststart", ffmpegFile(target)},
                       false) &&
             mux.finish();
        if (!ok) error = "ffmpeg could not write " + target;
        videoFile.discard();
        audioFile.discard();
    }
    if (!ok) {
        discardAll();
        progress.abandon();
        if (!error.empty()) std::fprintf(stderr, "halvora: the capture failed: %s\n", error.c_str());
        return rc != 0 ? rc : 1;
    }
    const std::string kept = viaFfmpeg ? target : videoPath + " + " + audioFile.path();
    progress.finish(std::to_string(audioFrames) + " audio frames, " + kept);
    if (interrupted != 0) {
        std::fprintf(stderr, "halvora: capture interrupted after %lld frames; kept in %s\n",
                     static_cast<long long>(frames), kept.c_str());
        return interruptExitCode(interrupted);
    }
    return 0;
}

}  // namespace halvora::review
