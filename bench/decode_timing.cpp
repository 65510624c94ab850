// halvora-decode-timing: MPEG-1 intra decoding speed on ffmpeg-made streams, one picture at a time.
// Usage: halvora-decode-timing FILE.m1v... Each file holds pictures that each begin with a sequence
// header (as ffmpeg writes them with -g 1); every picture is checked to decode completely, then the
// whole file is decoded on the calling thread, best of five rounds of at least 0.2 s each of the
// thread's processor time (other work on the machine does not count). Prints one line per file:
// name, pictures, nanoseconds per picture.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "picture/picture.h"

namespace {

using namespace halvora;

constexpr uint8_t kSequenceHeader[4] = {0x00, 0x00, 0x01, 0xB3};
constexpr uint8_t kSequenceEnd[4] = {0x00, 0x00, 0x01, 0xB7};

// The file cut in front of each sequence header, each piece closed by a sequence end code.
std::vector<std::vector<uint8_t>> splitPictures(const std::vector<uint8_t>& file) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 4 <= file.size(); ++i)
        if (std::equal(kSequenceHeader, kSequenceHeader + 4, file.begin() + i)) starts.push_back(i);
    std::vector<std::vector<uint8_t>> pictures;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : file.size();
        std::vector<uint8_t> piece(file.begin() + starts[k], file.begin() + end);
        piece.insert(piece.end(), kSequenceEnd, kSequenceEnd + 4);
        pictures.push_back(std::move(piece));
    }
    return pictures;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: halvora-decode-timing FILE.m1v...\n");
        return 2;
    }
    for (int a = 1; a < argc; ++a) {
        std::ifstream in(argv[a], std::ios::binary);
        const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::vector<std::vector<uint8_t>> pictures = splitPictures(file);
        std::vector<int> widths, heights;
        for (const std::vector<uint8_t>& p : pictures) {
            int w = 0, h = 0;
            picture::DecodeReport report;
            if (picture::readPictureSize(p.data(), p.size(), &w, &h))
                picture::decodePicture(w, h, p.data(), p.size(), &report);
            if (!report.complete) {
                std::fprintf(stderr, "%s: picture %zu does not decode completely\n", argv[a], widths.size());
                return 1;
            }
            widths.push_back(w);
            heights.push_back(h);
        }
        if (pictures.empty()) {
            std::fprintf(stderr, "%s: no pictures\n", argv[a]);
            return 1;
        }
        auto cpuSeconds = [] {
            timespec t;
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
        };
        double best = 1e30;
        for (int round = 0; round < 5; ++round) {
            long decoded = 0;
            const double start = cpuSeconds();
            double seconds = 0;
            while (seconds < 0.2) {
                for (size_t k = 0; k < pictures.size(); ++k) {
                    const picture::Picture p = picture::decodePicture(widths[k], heights[k], pictures[k].data(),
                                                                      pictures[k].size());
                    if (p.data()[0] >> 24) return 1;  // keeps the decode
                }
                decoded += long(pictures.size());
                seconds = cpuSeconds() - start;
            }
            best = std::min(best, seconds * 1e9 / double(decoded));
        }
        std::printf("%s %zu %.0f\n", argv[a], pictures.size(), best);
    }
    return 0;
}
