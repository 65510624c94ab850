// halvora-sync-rig: measures how far the picture is from the sound a listener hears.
//   halvora-sync-rig record RAW STAMPS < parec-output
//       copies the recorded stream (s16le stereo 44.1 kHz) to RAW and, for every chunk read, writes
//       "frames_before_it monotonic_ms" to STAMPS the moment it arrives.
//   halvora-sync-rig measure MODULE ORDER TRACE RAW STAMPS
//       places the recording on the monotonic clock, finds where the module's fixed-step sound from
//       ORDER lies in it (the sound arrives bit-exact; found again every 23 ms, since a server that
//       ran dry inserts silence), and prints, for the trace's frames, the song time each frame
//       showed minus the song time heard when it was presented (over the run and second by second),
//       and how long after the last frame at the start position the sound started; its last line reads "RESULT median
//       start moving worst_second". Exit 0 on success, 1 when the recording cannot be placed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "sound/sound.h"

namespace {

constexpr int kRate = 44100;
constexpr size_t kMatchFrames = 2048;     // a stretch this long matches at one place only
constexpr int kReferenceSeconds = 20;     // what the recording is searched for
constexpr size_t kStepFrames = 1024;      // the recording is placed on the module's sound this often
constexpr size_t kSearchFrames = kRate / 2;  // how far the sound may have moved since the last place

int record(const char* rawPath, const char* stampPath) {
    std::FILE* raw = std::fopen(rawPath, "wb");
    std::FILE* stamps = std::fopen(stampPath, "w");
    if (!raw || !stamps) return 1;
    // Large reads: each returns at once with whatever the server delivered, so the stamp is its arrival.
    static char buffer[1 << 16];
    uint64_t bytes = 0;
    ssize_t n;
    while ((n = read(0, buffer, sizeof buffer)) > 0) {
        const double now =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
        std::fwrite(buffer, 1, static_cast<size_t>(n), raw);
        std::fprintf(stamps, "%llu %.3f\n", static_cast<unsigned long long>(bytes / 4), now);
        bytes += static_cast<uint64_t>(n);
    }
    std::fclose(raw);
    std::fclose(stamps);
    return 0;
}

// The module's sound from the start position as a fixed-step run renders it, and the start
// position's song time in ms (truncated, as the clock reports it).
bool renderReference(const char* module, int order, std::vector<int16_t>* out, double* startMs) {
    using namespace halvora::sound;
    SoundConfig config;
    config.output = Output::FixedStep;
    config.fps = 100;
    config.startOrder = order;
    config.sink = [out](const int16_t* frames, int count) { out->insert(out->end(), frames, frames + 2 * count); };
    if (!openOutput(config)) return false;
    Song* song = loadSong(module);
    if (!song || !playSong(song)) return false;
    *startMs = readSong(song).time;
    while (out->size() < size_t{2} * kRate * kReferenceSeconds) advanceFixedStep();
    freeSong(song);
    closeOutput();
    return true;
}

struct TraceFrame {
    int timeMs;
    double wallMs;
};

std::vector<TraceFrame> readTrace(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::vector<TraceFrame> frames;
    while (std::getline(in, line)) {
        long frame;
        int order, row, timeMs;
        double level, frameMs, wallMs;
        if (std::sscanf(line.c_str(), "%ld,%d,%d,%d,%lf,%lf,%lf", &frame, &order, &row, &timeMs, &level, &frameMs,
                        &wallMs) == 7)
            frames.push_back({timeMs, wallMs});
    }
    return frames;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * (v.size() - 1) + 0.5)];
}

int measure(const char* module, int order, const char* tracePath, const char* rawPath, const char* stampPath) {
    std::vector<int16_t> reference;
    double startMs = 0;
    if (!renderReference(module, order, &reference, &startMs)) {
        std::fprintf(stderr, "cannot render %s from order %d\n", module, order);
        return 1;
    }
    std::ifstream rawFile(rawPath, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(rawFile)), {});
    std::vector<int16_t> rec(bytes.size() / 2);
    std::copy_n(bytes.data(), rec.size() * 2, reinterpret_cast<char*>(rec.data()));
    // Recording frame i was heard at base + i / rate. The sink hands its monitor a block as it starts
    // playing it, and the block reaches us some time later: the chunk that arrived soonest after its
    // first frame bounds the base best. A recorder that fell behind loses sound and moves the base,
    // so each moment takes the base of the chunks that arrived within half a second of it.
    std::ifstream stampFile(stampPath);
    std::vector<std::pair<double, double>> chunks;  // arrival, arrival less the frames before it
    unsigned long long frames;
    double ms;
    while (stampFile >> frames >> ms) chunks.emplace_back(ms, ms - frames * 1000.0 / kRate);
    if (chunks.empty()) return std::fprintf(stderr, "no recording stamps\n"), 1;
    const auto baseAt = [&](double wallMs) {
        double base = 1e300;
        for (const auto& [arrival, chunkBase] : chunks)
            if (arrival > wallMs - 500 && arrival < wallMs + 500) base = std::min(base, chunkBase);
        return base;
    };
    std::vector<double> delays;
    for (const auto& chunk : chunks) delays.push_back(chunk.second - baseAt(chunk.first));
    const double jitter = percentile(delays, 0.5);

    // The first sound in the recording, and where the reference has the same stretch.
    size_t first = 0;
    while (first < rec.size() && rec[first] == 0) ++first;
    first /= 2;
    if ((first + kMatchFrames) * 2 > rec.size()) return std::fprintf(stderr, "the recording holds no sound\n"), 1;
    const auto stretch = rec.begin() + 2 * static_cast<ptrdiff_t>(first);
    const auto found = std::search(reference.begin(), reference.end(), stretch, stretch + 2 * kMatchFrames);
    if (found == reference.end()) return std::fprintf(stderr, "the recording does not match the module's sound\n"), 1;
    const double shift = double(first) - double((found - reference.begin()) / 2);  // reference frame 0 in rec
    // The server may stretch the sound on the way (silence inserted where it ran dry, sound dropped):
    // every kStepFrames the recording is matched on the reference again near the last place, so each
    // moment is placed on what was really heard then. Stretches that do not match (silence, an edge
    // of inserted silence) keep the last place.
    std::vector<std::pair<size_t, double>> places{{first, shift}};  // recording frame, its shift
    for (size_t at = first + kStepFrames; (at + kMatchFrames) * 2 <= rec.size(); at += kStepFrames) {
        const auto piece = rec.begin() + 2 * static_cast<ptrdiff_t>(at);
        if (std::all_of(piece, piece + 2 * kMatchFrames, [](int16_t v) { return v == 0; })) continue;
        const double expected = double(at) - places.back().second;
        const size_t from = static_cast<size_t>(std::clamp(expected - double(kSearchFrames), 0.0, double(reference.size() / 2)));
        const size_t to = static_cast<size_t>(std::clamp(expected + double(kSearchFrames + kMatchFrames), 0.0, double(reference.size() / 2)));
        const auto hit = std::search(reference.begin() + 2 * static_cast<ptrdiff_t>(from),
                                     reference.begin() + 2 * static_cast<ptrdiff_t>(to), piece, piece + 2 * kMatchFrames);
        const size_t hitFrame = static_cast<size_t>(hit - reference.begin());
        if (hit != reference.begin() + 2 * static_cast<ptrdiff_t>(to) && hitFrame % 2 == 0)
            places.emplace_back(at, double(at) - double(hitFrame / 2));
    }
    const auto shiftAt = [&](double recFrame) {
        auto after = std::upper_bound(places.begin(), places.end(), recFrame,
                                      [](double f, const std::pair<size_t, double>& p) { return f < double(p.first); });
        return after == places.begin() ? shift : std::prev(after)->second;
    };
    const std::vector<TraceFrame> trace = readTrace(tracePath);
    if (trace.empty()) return std::fprintf(stderr, "the trace holds no frames\n"), 1;
    // The clock holds the start position until the server takes the song's first sound (a server
    // may take a second to start its sink): the run starts with the last frame at the start position.
    size_t held = 0;
    while (held + 1 < trace.size() && trace[held + 1].timeMs == trace[0].timeMs) ++held;
    const TraceFrame& begin = trace[held];
    const double soundStartWall = baseAt(begin.wallMs) + shift * 1000.0 / kRate;
    std::vector<double> offsets;
    std::vector<std::vector<double>> bySecond;
    for (const TraceFrame& f : trace) {
        const double recFrame = (f.wallMs - baseAt(f.wallMs)) * kRate / 1000.0;
        const double heardFrame = recFrame - shiftAt(recFrame);
        if (heardFrame < 0 || recFrame * 2 >= rec.size()) continue;
        // time_ms truncates: the frame's reading lies in [time_ms, time_ms + 1).
        offsets.push_back(f.timeMs + 0.5 - (startMs + heardFrame * 1000.0 / kRate));
        if (f.wallMs < begin.wallMs) continue;
        const size_t second = static_cast<size_t>((f.wallMs - begin.wallMs) / 1000);
        if (bySecond.size() <= second) bySecond.resize(second + 1);
        bySecond[second].push_back(offsets.back());
    }
    if (offsets.size() < 10) return std::fprintf(stderr, "too few frames heard\n"), 1;
    int moving = 0;
    for (const TraceFrame& f : trace) moving += f.wallMs < begin.wallMs + 100 && f.timeMs > begin.timeMs;
    std::printf("frames %zu  offset ms (picture minus sound): median %.1f  p5 %.1f  p95 %.1f\n", offsets.size(),
                percentile(offsets, 0.5), percentile(offsets, 0.05), percentile(offsets, 0.95));
    std::printf("median by second:");
    double worst = 0;  // the second's median farthest from zero
    for (const std::vector<double>& second : bySecond) {
        if (second.empty()) continue;
        const double median = percentile(second, 0.5);
        if (std::abs(median) > std::abs(worst)) worst = median;
        std::printf(" %.1f", median);
    }
    std::printf("\n");
    double inserted = 0, dropped = 0;
    for (size_t i = 1; i < places.size(); ++i) {
        const double moved = (places[i].second - places[i - 1].second) * 1000.0 / kRate;
        (moved > 0 ? inserted : dropped) += std::abs(moved);
    }
    std::printf("sound moved on the server: %.1f ms of silence inserted, %.1f ms dropped\n", inserted, dropped);
    std::printf("sound start after first frame ms %.1f  picture moving within 100 ms %s  stamp jitter ms %.1f\n",
                soundStartWall - begin.wallMs, moving > 0 ? "yes" : "no", jitter);
    std::printf("RESULT %.2f %.2f %d %.2f\n", percentile(offsets, 0.5), soundStartWall - begin.wallMs, moving > 0,
                worst);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "record" && argc == 4) return record(argv[2], argv[3]);
    if (mode == "measure" && argc == 7) return measure(argv[2], std::atoi(argv[3]), argv[4], argv[5], argv[6]);
    std::fprintf(stderr,
                 "usage: halvora-sync-rig record RAW STAMPS < stream\n"
                 "       halvora-sync-rig measure MODULE ORDER TRACE RAW STAMPS\n");
    return 2;
}
