// libFuzzer target: the MPEG-1 intra decoder on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "picture/picture.h"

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
    return 0;
}
