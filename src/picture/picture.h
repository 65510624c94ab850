// Picture decoding: the MPEG-1 intra-picture decoder, the run-length greyscale decoder,
// bilinear resampling, and PNG files for tools and screenshots.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace halvora::picture {

// A Picture: width x height 32-bit pixels 0x00RRGGBB (blue in the lowest byte), row-major,
// row pitch = width. Decoded MPEG-1 pictures have a top byte of 0; greyscale pictures carry
// the grey value in all four bytes. 256 x 256 Pictures serve as textures with a row length of 256.
struct Picture {
    int width = 0;
    int height = 0;
    std::unique_ptr<uint32_t[]> pixels;

    uint32_t* data() { return pixels.get(); }
    const uint32_t* data() const { return pixels.get(); }
    size_t pixelCount() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
    explicit operator bool() const { return pixels != nullptr; }
};

// A new width x height Picture, every pixel 0.
Picture makePicture(int width, int height);

// What one decode did, for tests and tools.
struct DecodeReport {
    bool headersAccepted = false;
    int horizontalSize = 0;
    int verticalSize = 0;
    int mbCount = 0;              // macroblocks the headers announce
    int macroblocksDecoded = 0;   // macroblocks written into the Picture
    bool complete = false;        // every macroblock decoded and the stream ended at a start code
};

// Decodes the one intra picture of an MPEG-1 stream of `length` bytes into a new width x height
// Picture. No read goes past stream[length - 1]. A rejected or damaged stream still yields a fully
// defined Picture: every pixel not decoded is 0. Macroblocks are clipped to the Picture.
Picture decodePicture(int width, int height, const uint8_t* stream, size_t length,
                      DecodeReport* report = nullptr);

// One stream of a batch: its bytes and the size of the Picture it is decoded into.
struct PictureStream {
    int width = 0;
    int height = 0;
    std::span<const uint8_t> bytes;
};
enum class BatchThreads {
    available,  // the calling thread and the shared worker (common/worker.h), when it is enabled
    one,        // the calling thread alone
};
// Decodes every stream as decodePicture does; result k is stream k's Picture, identical to what
// decodePicture gives for it alone. The streams are shared out as the threads become free, so the
// two threads stay busy whatever the streams cost. `reports`, when given, receives one DecodeReport
// per stream. Without the worker the calling thread decodes them all; an exception in either thread
// (a failed allocation) is rethrown here after both have stopped. Called by one thread at a time, as
// every user of the shared worker.
std::vector<Picture> decodePictures(std::span<const PictureStream> streams,
                                    BatchThreads threads = BatchThreads::available,
                                    std::vector<DecodeReport>* reports = nullptr);

// The sizes in a stream's sequence header, or false when it does not begin with one.
bool readPictureSize(const uint8_t* stream, size_t length, int* width, int* height);

// Decodes a run-length greyscale picture (PCX layout, 128-byte header skipped unread) into a new
// width x height Picture with the grey value v stored as v * 0x01010101. Runs are clipped at the
// end of their row; reading stops at the end of the data (the rest of the Picture stays 0).
// `consumed`, when given, receives the offset just past the last data byte read.
Picture decodeGreyRle(const uint8_t* file, size_t length, int width, int height,
                      size_t* consumed = nullptr);

// Per byte (top byte included): trunc(b_k * (1 - t) + a_k * t). t = 0 gives b, t = 1 gives a.
uint32_t lerpColour(uint32_t a, uint32_t b, float t);

// Replaces `slot` (a sw x sh Picture) by a new bilinearly resampled dw x dh Picture and releases
// the old one. Neighbours right of the last column and below the last row are the edge pixels.
void resamplePicture(Picture& slot, int sw, int sh, int dw, int dh);

// PNG files through libpng. Channels: 1 (grey), 3 (R, G, B) or 4 (R, G, B, A), 8 bits each.
bool writePng(const std::string& path, int width, int height, int channels, const uint8_t* data,
              std::string* error = nullptr);
// Reads a PNG converted to the requested channel count (1, 3 or 4).
bool readPng(const std::string& path, int channels, int* width, int* height,
             std::vector<uint8_t>* data, std::string* error = nullptr);
// Writes 0x00RRGGBB pixels (row pitch in pixels) as an RGB PNG.
bool writePngXrgb(const std::string& path, const uint32_t* pixels, int width, int height,
                  int pitchPixels, std::string* error = nullptr);

}  // namespace halvora::picture
