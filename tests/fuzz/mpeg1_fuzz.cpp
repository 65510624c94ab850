// libFuzzer target: the MPEG-1 intra decoder on arbitrary bytes, every form of its kernels alike.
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
    // Every other form of the inverse DCT and colour conversion gives the same pixels.
    for (KernelForm form : {KernelForm::portable, KernelForm::sse2, KernelForm::avx2}) {
        if (form == fastestKernelForm() || !kernelFormAvailable(form)) continue;
        Picture other = makePicture(width, height);
        Mpeg1Decoder d;
        d.kernels = form;
        if (parseHeaders(d, data, size)) decodeMacroblocks(d, other);
        if (std::memcmp(other.data(), picture.data(), picture.pixelCount() * sizeof(uint32_t)) != 0) __builtin_trap();
    }
    return 0;
}
