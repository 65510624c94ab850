// Deterministic capture (Y4M + WAV, or MP4/MKV through ffmpeg), the contact sheet and the bench.
#include "core/capture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/entry.h"
#include "picture/picture.h"

extern char** environ;

namespace halvora::core {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Song position at which the show ends: the first row of order 41.
constexpr int kEndPosition = 41 * 128;

// Progress on stderr: a live bar on a terminal, one final line otherwise.
class Progress {
public:
    Progress(const char* what, int startPosition) : what_(what), start_(startPosition), live_(isatty(2) != 0) {}

    void update(int64_t frames, int position) {
        frames_ = frames;
        if (!live_) return;
        const Clock::time_point now = Clock::now();
        if (now - lastDraw_ < std::chrono::milliseconds(100)) return;
        lastDraw_ = now;
        const double fraction = std::clamp(double(position - start_) / std::max(1, kEndPosition - start_), 0.0, 1.0);
        const double elapsed = seconds();
        const double remaining = fraction > 0.001 ? elapsed * (1.0 - fraction) / fraction : 0.0;
        char bar[31];
        const int filled = static_cast<int>(fraction * 30);
        for (int i = 0; i < 30; ++i) bar[i] = i < filled ? '#' : '.';
        bar[30] = 0;
        std::fprintf(stderr, "\r%s [%s] %3d%%  %lld frames  %.0fs elapsed  %.0fs left ", what_, bar,
                     static_cast<int>(fraction * 100), static_cast<long long>(frames), elapsed, remaining);
    }
    void finish(const std::string& result) {
        if (live_) std::fputc('\n', stderr);
        std::fprintf(stderr, "%s: %lld frames in %.1fs%s%s\n", what_, static_cast<long long>(frames_), seconds(),
                     result.empty() ? "" : ", ", result.c_str());
    }

private:
    double seconds() const { return std::chrono::duration<double>(Clock::now() - begin_).count(); }
    const char* what_;
    int start_;
    bool live_;
    int64_t frames_ = 0;
    Clock::time_point begin_ = Clock::now();
    Clock::time_point lastDraw_{};
};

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

// 16-bit stereo PCM at 44.1 kHz; the sizes are written when the file is closed.
class WavWriter {
public:
    bool open(const std::string& path) {
        file_ = std::fopen(path.c_str(), "wb");
        if (!file_) return false;
        unsigned char header[44] = {};
        return std::fwrite(header, 1, sizeof header, file_) == sizeof header;
    }
    void write(const int16_t* frames, int count) {
        if (!file_ || count <= 0) return;
        for (int i = 0; i < count * 2; ++i) {
            const uint16_t s = static_cast<uint16_t>(frames[i]);
            const unsigned char b[2] = {static_cast<unsigned char>(s & 0xFF), static_cast<unsigned char>(s >> 8)};
            ok_ &= std::fwrite(b, 1, 2, file_) == 2;
        }
        bytes_ += static_cast<uint64_t>(count) * 4;
    }
    bool close() {
        if (!file_) return false;
        unsigned char h[44];
        auto put32 = [&](int at, uint32_t v) {
            for (int i = 0; i < 4; ++i) h[at + i] = static_cast<unsigned char>(v >> (8 * i));
        };
        auto put16 = [&](int at, uint16_t v) {
            h[at] = static_cast<unsigned char>(v & 0xFF);
            h[at + 1] = static_cast<unsigned char>(v >> 8);
        };
        std::memcpy(h, "RIFF", 4);
        put32(4, static_cast<uint32_t>(36 + bytes_));
        std::memcpy(h + 8, "WAVEfmt ", 8);
        put32(16, 16);
        put16(20, 1);           // PCM
        put16(22, 2);           // stereo
        put32(24, 44100);
        put32(28, 44100 * 4);   // bytes per second
        put16(32, 4);           // block align
        put16(34, 16);          // bits
        std::memcpy(h + 36, "data", 4);
        put32(40, static_cast<uint32_t>(bytes_));
        ok_ &= std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, file_) == sizeof h;
        ok_ &= std::fclose(file_) == 0;
        file_ = nullptr;
        return ok_;
    }
    uint64_t frames() const { return bytes_ / 4; }

private:
    std::FILE* file_ = nullptr;
    uint64_t bytes_ = 0;
    bool ok_ = true;
};

// YUV4MPEG2, 4:4:4, BT.601 studio range.
class Y4mWriter {
public:
    bool open(const std::string& path, int w, int h, int fps) {
        file_ = std::fopen(path.c_str(), "wb");
        if (!file_) return false;
        w_ = w;
        h_ = h;
        planes_.resize(static_cast<size_t>(w) * h * 3);
        return std::fprintf(file_, "YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C444\n", w, h, fps) > 0;
    }
    void write(const uint32_t* frame) {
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
        ok_ &= std::fputs("FRAME\n", file_) >= 0;
        ok_ &= std::fwrite(planes_.data(), 1, planes_.size(), file_) == planes_.size();
    }
    bool close() {
        if (!file_) return false;
        ok_ &= std::fclose(file_) == 0;
        file_ = nullptr;
        return ok_;
    }

private:
    std::FILE* file_ = nullptr;
    int w_ = 0, h_ = 0;
    std::vector<uint8_t> planes_;
    bool ok_ = true;
};

// Runs a program with an argument vector (no shell), optionally feeding its standard input.
class Child {
public:
    bool start(const std::vector<std::string>& args, bool pipeInput) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int fds[2] = {-1, -1};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (pipeInput) {
            if (pipe(fds) != 0) return false;
            posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
            posix_spawn_file_actions_addclose(&actions, fds[1]);
            posix_spawn_file_actions_addclose(&actions, fds[0]);
        }
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (pipeInput) {
            close(fds[0]);
            if (rc != 0) {
                close(fds[1]);
                return false;
            }
            input_ = fdopen(fds[1], "wb");
        }
        return rc == 0;
    }
    bool write(const void* data, size_t bytes) {
        return input_ && ok_ && (ok_ = std::fwrite(data, 1, bytes, input_) == bytes);
    }
    // Closes the input and waits; true when the program exited with 0.
    bool finish() {
        if (input_) {
            std::fclose(input_);
            input_ = nullptr;
        }
        if (pid_ <= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_) return false;
        pid_ = 0;
        return ok_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    ~Child() { finish(); }

private:
    pid_t pid_ = 0;
    std::FILE* input_ = nullptr;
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

void removeQuietly(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

}  // namespace

int runCapture(const Options& options) {
    Options run = options;
    run.headless = true;
    run.showDialog = false;
    const std::string target = options.capturePath;
    const bool viaFfmpeg = endsWith(target, ".mp4") || endsWith(target, ".mkv");
    const int k = options.captureScale;
    const int w = (run.resolutionChoice == 2 ? 320 : 640) * k;
    const int h = (run.resolutionChoice == 2 ? 240 : 480) * k;

    // Through ffmpeg: the picture goes to a lossless intermediate while the run goes on, the sound to
    // a WAV; both are joined when the run is complete. Only the target is left behind.
    const std::string base = viaFfmpeg ? target + ".partial" : withoutExtension(target);
    const std::string videoPath = viaFfmpeg ? base + ".video.mkv" : base + ".y4m";
    const std::string audioPath = base + ".wav";
    std::string videoTemp = videoPath, audioTemp = audioPath;

    WavWriter wav;
    Y4mWriter y4m;
    Child encoder;
    bool ok = wav.open(audioTemp);
    if (ok && viaFfmpeg) {
        ok = encoder.start({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr0",
                            "-video_size", std::to_string(w) + "x" + std::to_string(h), "-framerate",
                            std::to_string(options.fps), "-i", "-", "-c:v", "ffv1", videoTemp},
                           true);
        if (!ok) std::fprintf(stderr, "halvora: cannot start ffmpeg (is it installed?)\n");
    } else if (ok) {
        ok = y4m.open(videoTemp, w, h, options.fps);
    }
    if (!ok) {
        std::fprintf(stderr, "halvora: cannot write the capture %s\n", target.c_str());
        wav.close();
        encoder.finish();
        removeQuietly(audioTemp);
        removeQuietly(videoTemp);
        return 1;
    }

    Progress progress("capture", options.startOrder * 128 + options.startRow);
    std::vector<uint32_t> scaled;
    int64_t frames = 0;
    bool writeOk = true;
    const int rc = runPresentation(
        run,
        [&](int64_t frame, const uint32_t* screen, int sw, int sh) {
            const uint32_t* pixels = screen;
            if (k > 1) {
                scaleFrame(screen, sw, sh, k, scaled);
                pixels = scaled.data();
            }
            if (viaFfmpeg) writeOk = writeOk && encoder.write(pixels, sizeof(uint32_t) * size_t(w) * h);
            else y4m.write(pixels);
            frames = frame + 1;
            progress.update(frames, songPosition());
            return writeOk;
        },
        [&](const int16_t* samples, int count) { wav.write(samples, count); });
    const uint64_t audioFrames = wav.frames();
    ok = rc == 0 && writeOk;
    ok &= wav.close();
    ok &= viaFfmpeg ? encoder.finish() : y4m.close();

    if (ok && viaFfmpeg) {
        Child mux;
        ok = mux.start({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", videoTemp, "-i", audioTemp,
                        "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "medium", "-crf", "16",
                        "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "256k", "-shortest", "-movflags",
                        "+faststart", target},
                       false) &&
             mux.finish();
        removeQuietly(videoTemp);
        removeQuietly(audioTemp);
        if (!ok) {
            removeQuietly(target);
            std::fprintf(stderr, "halvora: ffmpeg could not write %s\n", target.c_str());
        }
    } else if (!ok) {
        removeQuietly(videoTemp);
        removeQuietly(audioTemp);
        std::fprintf(stderr, "halvora: the capture %s failed\n", target.c_str());
    }
    char summary[160];
    std::snprintf(summary, sizeof summary, "%llu audio frames, %s", static_cast<unsigned long long>(audioFrames),
                  ok ? (viaFfmpeg ? target.c_str() : (videoPath + " + " + audioPath).c_str()) : "failed");
    progress.finish(summary);
    return ok ? 0 : (rc != 0 ? rc : 1);
}

}  // namespace halvora::core

namespace halvora::core {

namespace {

// 3 x 5 glyphs for the labels: digits and ':', one row of 3 bits per line, top to bottom.
const uint8_t kDigitFont[11][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7}, {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7}, {7, 1, 1, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {0, 2, 0, 2, 0},
};

// Draws `text` (digits and ':') at (x, y) in `colour`, each font pixel as a 2 x 2 block.
void drawLabel(std::vector<uint32_t>& sheet, int sheetWidth, int x, int y, const std::string& text, uint32_t colour) {
    for (char c : text) {
        const int glyph = c == ':' ? 10 : c - '0';
        if (glyph < 0 || glyph > 10) {
            x += 8;
            continue;
        }
        for (int r = 0; r < 5; ++r)
            for (int b = 0; b < 3; ++b)
                if (kDigitFont[glyph][r] & (4 >> b))
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx)
                            sheet[static_cast<size_t>(y + 2 * r + dy) * sheetWidth + x + 2 * b + dx] = colour;
        x += 8;
    }
}

// The row of each order that shows its scenes best.
int contactRow(int order) {
    static const int rows[42] = {64, 100, 64, 100, 64, 126, 64, 100, 64, 1,   33,  100, 100, 100,
                                 100, 100, 100, 50, 64, 64, 64, 64, 100, 110, 64, 64,  100, 120,
                                 1,  64, 64, 64, 64, 64, 64, 64, 64,  64,  64,  64,  64,  0};
    return rows[order];
}

}  // namespace

int runContactSheet(const Options& options) {
    constexpr int kColumns = 7, kThumbW = 160, kThumbH = 120, kGap = 8, kLabel = 14;
    constexpr int kSheetW = kColumns * (kThumbW + kGap) + kGap;
    constexpr int kSheetH = 6 * (kThumbH + kGap + kLabel) + kGap;
    std::vector<uint32_t> sheet(static_cast<size_t>(kSheetW) * kSheetH, 0x101014u);

    Options run = options;
    run.headless = true;
    run.showDialog = false;
    run.resolutionChoice = 2;
    run.fps = options.fps > 0 ? options.fps : 25;
    run.startOrder = 0;
    run.startRow = 0;
    bool taken[42] = {};
    Progress progress("contact sheet", 0);
    const int rc = runPresentation(run, [&](int64_t frame, const uint32_t* screen, int w, int h) {
        progress.update(frame + 1, songPosition());
        const int order = musicClock.order;
        if (order < 0 || order > 41 || taken[order] || musicClock.row < contactRow(order)) return true;
        taken[order] = true;
        const int x0 = kGap + (order % kColumns) * (kThumbW + kGap);
        const int y0 = kGap + (order / kColumns) * (kThumbH + kGap + kLabel);
        for (int y = 0; y < kThumbH; ++y)
            for (int x = 0; x < kThumbW; ++x) {
                // Box filter of the 2 x 2 source pixels, per channel.
                const uint32_t* s = screen + (2 * y) * w + 2 * x;
                uint32_t p = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    const uint32_t sum = ((s[0] >> shift) & 255) + ((s[1] >> shift) & 255) +
                                         ((s[w] >> shift) & 255) + ((s[w + 1] >> shift) & 255);
                    p |= ((sum + 2) / 4) << shift;
                }
                sheet[static_cast<size_t>(y0 + y) * kSheetW + x0 + x] = p;
            }
        (void)h;
        drawLabel(sheet, kSheetW, x0, y0 + kThumbH + 3, std::to_string(order) + ":" + std::to_string(musicClock.row),
                  0xC8D2E6u);
        return true;
    });
    std::string error;
    const bool ok = rc == 0 && picture::writePngXrgb(options.contactSheetPath, sheet.data(), kSheetW, kSheetH, kSheetW, &error);
    progress.finish(ok ? options.contactSheetPath : "failed " + error);
    return ok ? 0 : 1;
}

int runBench(const Options& options) {
    std::printf("%-10s %-8s %8s %10s %10s\n", "mode", "orders", "frames", "mean_ms", "worst_ms");
    for (int choice : {2, 1}) {
        Options run = options;
        run.headless = true;
        run.showDialog = false;
        run.resolutionChoice = choice;
        run.fps = options.fps > 0 ? options.fps : 30;
        struct Stat {
            int frames = 0;
            double total = 0, worst = 0;
        };
        std::map<int, Stat> perOrder;
        Progress progress(choice == 2 ? "bench 320x240" : "bench 640x480", run.startOrder * 128 + run.startRow);
        const int rc = runPresentation(run, [&](int64_t frame, const uint32_t*, int, int) {
            Stat& s = perOrder[musicClock.order];
            const double ms = lastSceneMilliseconds();
            ++s.frames;
            s.total += ms;
            s.worst = std::max(s.worst, ms);
            progress.update(frame + 1, songPosition());
            return true;
        });
        progress.finish("");
        if (rc != 0) return rc;
        Stat all;
        for (const auto& [order, s] : perOrder) {
            std::printf("%-10s %-8d %8d %10.3f %10.3f\n", choice == 2 ? "320x240" : "640x480", order, s.frames,
                        s.total / std::max(1, s.frames), s.worst);
            all.frames += s.frames;
            all.total += s.total;
            all.worst = std::max(all.worst, s.worst);
        }
        std::printf("%-10s %-8s %8d %10.3f %10.3f\n", choice == 2 ? "320x240" : "640x480", "all", all.frames,
                    all.total / std::max(1, all.frames), all.worst);
    }
    return 0;
}

}  // namespace halvora::core
