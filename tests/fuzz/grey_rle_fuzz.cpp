// libFuzzer target: the run-length greyscale decoder on arbitrary bytes, size from the header window.
#include <cstddef>
#include <cstdint>

#include "picture/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace halvora::picture;
    int width = 17, height = 5;
    if (size >= 12) {
        width = 1 + ((data[8] | data[9] << 8) % 700);
        height = 1 + ((data[10] | data[11] << 8) % 500);
    }
    size_t consumed = 0;
    const Picture picture = decodeGreyRle(data, size, width, height, &consumed);
    if (consumed > (size > 128 ? size : 128)) __builtin_trap();
    for (size_t i = 0; i < picture.pixelCount(); ++i) {
        const uint32_t v = picture.data()[i];
        if (v != (v & 0xFF) * 0x01010101u) __builtin_trap();
    }
    return 0;
}
