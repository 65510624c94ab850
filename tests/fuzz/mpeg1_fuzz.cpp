// libFuzzer target: the MPEG-1 intra decoder on arbitrary bytes, its fastest kernels against the
// portable ones.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "picture/mpeg1_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace halvora::picture;
    int width = 64, height = 48;
    if (readPictureSize(data, size, &width, &height)) {
        width = width > 400 ? 400 : width;
        height = height > 400 ? 400 : height;
    }
    DecodeReport report;
    const Picture picture = decodePicture(width, height, data, size, &report);
    uint32_t top = 0;
    for (size_t i = 0; i < picture.pixelCount(); ++i) top |= picture.data()[i] >> 24;
    if (top != 0 || (report.complete && !report.headersAccepted)) __builtin_trap();
    // The same decode with the portable inverse DCT and colour conversion gives the same pixels.
    Picture portable = makePicture(width, height);
    Mpeg1Decoder d;
    d.kernels = KernelForm::portable;
    if (parseHeaders(d, data, size)) decodeMacroblocks(d, portable);
    if (std::memcmp(portable.data(), picture.data(), picture.pixelCount() * sizeof(uint32_t)) != 0) __builtin_trap();
    return 0;
}
