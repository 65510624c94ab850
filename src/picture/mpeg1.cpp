// MPEG-1 intra-picture decoder: bit reader, headers, slices, macroblocks and blocks.
#include <algorithm>
#include <array>
#include <cstring>

#include "picture/mpeg1_internal.h"
#include "picture/mpeg1_tables.h"

namespace halvora::picture {

// Start codes, as 32-bit words read at a byte boundary.
static constexpr uint32_t kPictureStartCode = 0x00000100;
static constexpr uint32_t kFirstSliceStartCode = 0x00000101;  // slice_vertical_position 1
static constexpr uint32_t kLastSliceStartCode = 0x000001AF;
static constexpr uint32_t kUserDataStartCode = 0x000001B2;
static constexpr uint32_t kSequenceHeaderCode = 0x000001B3;
static constexpr uint32_t kSequenceEndCode = 0x000001B7;
static constexpr uint32_t kGroupStartCode = 0x000001B8;
static constexpr uint32_t kStartCodePrefix = 0x000001;    // the 24 bits before a code byte
static_assert(kSequenceEndCode > kLastSliceStartCode, "a sequence end is never taken for a slice");

uint32_t peekBits(const BitReader& d, int n) {
    const size_t byte = d.bitPosition >> 3;
    uint32_t word;
    if (byte + 4 <= d.length) {
        const uint8_t* p = d.stream + byte;
        word = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    } else {
        word = 0;
        for (size_t i = 0; i < 4; ++i) word = word << 8 | (byte + i < d.length ? d.stream[byte + i] : 0u);
    }
    word <<= d.bitPosition & 7;
    return n == 32 ? word : word >> (32 - n);
}

void skipBits(BitReader& d, int n) { d.bitPosition += size_t(n); }

uint32_t readBits(BitReader& d, int n) {
    const uint32_t v = peekBits(d, n);
    d.bitPosition += size_t(n);
    return v;
}

uint32_t readBit(BitReader& d) {
    const size_t byte = d.bitPosition >> 3;
    const uint32_t bit = byte < d.length ? (d.stream[byte] >> (7 - (d.bitPosition & 7))) & 1u : 0u;
    d.bitPosition += 1;
    return bit;
}

bool nextStartCode(BitReader& d) {
    d.bitPosition = (d.bitPosition + 7) & ~size_t(7);
    for (;;) {
        if ((d.bitPosition >> 3) + 4 > d.length) return false;
        if (peekBits(d, 24) == kStartCodePrefix) return true;
        d.bitPosition += 8;
    }
}


bool parseHeaders(Mpeg1Decoder& d, const uint8_t* stream, size_t length) {
    for (int k = 0; k < 64; ++k) d.intraMatrix[k] = defaultIntraMatrix[k];
    d.stream = stream;
    d.length = length;
    d.bitPosition = 0;
    if (readBits(d, 32) != kSequenceHeaderCode) return false;
    d.horizontalSize = int(readBits(d, 12));
    d.verticalSize = int(readBits(d, 12));
    // pel_aspect_ratio, picture_rate, bit_rate, marker, vbv_buffer_size, constrained flag
    skipBits(d, 38);
    if (readBit(d))
        for (int k = 0; k < 64; ++k) d.intraMatrix[k] = int32_t(readBits(d, 8));
    if (readBit(d)) skipBits(d, 512);
    d.mbWidth = (d.horizontalSize + 15) >> 4;
    d.mbHeight = (d.verticalSize + 15) >> 4;
    for (;;) {
        if (!nextStartCode(d)) return false;
        const uint32_t code = readBits(d, 32);
        if (code == kPictureStartCode) break;
        if (code == kGroupStartCode) {
            skipBits(d, 27);  // time_code, closed_gop, broken_link
            continue;
        }
        if (code != kUserDataStartCode) return false;
    }
    // Picture header: temporal_reference, picture_coding_type (intra only), vbv_delay, extra bytes.
    skipBits(d, 10);
    if (readBits(d, 3) != 1) return false;
    skipBits(d, 16);
    while (readBit(d)) skipBits(d, 8);
    // User data after the picture header.
    for (;;) {
        if (!nextStartCode(d)) return false;
        if (peekBits(d, 32) != kUserDataStartCode) break;
        skipBits(d, 32);
    }
    d.mbCount = d.mbWidth * d.mbHeight;
    return true;
}

DcSizeCode lookupDcSize(int component, uint32_t v) { return dcSizeCode(component, v); }

const CoeffCode& lookupCoeff(uint32_t w) { return coeffCode(w); }

// Magnitude m = |level| x weight x qscale >> 3, made odd toward zero, saturated to -2048..2047.
static inline int32_t dequantiseScaled(int32_t magnitude, bool negative, int32_t scaledWeight) {
    int32_t m = (magnitude * scaledWeight) >> 3;
    m -= (m != 0) & ~m & 1;
    m = std::min(m, 2047 + int32_t(negative));
    return negative ? -m : m;
}

int32_t dequantise(int level, int weight, int qscale) {
    return dequantiseScaled(level < 0 ? -level : level, level < 0, weight * qscale);
}

// The slice decoder's reader: up to 64 bits of the stream in `bits`, most significant first,
// `count` of them valid; refilled eight bytes at a time. Bytes past the end read as 0 and are
// never touched. The bits below the valid ones are the stream's own or 0.
struct BitCache {
    const uint8_t* stream;
    size_t length;
    size_t nextByte;  // the first byte not yet in the cache (may pass the end)
    uint64_t bits;
    int count;
};

// At least 57 valid bits afterwards.
static inline void fill(BitCache& c) {
    if (c.nextByte + 8 <= c.length) {
        uint64_t word;
        std::memcpy(&word, c.stream + c.nextByte, 8);
        c.bits |= __builtin_bswap64(word) >> c.count;
        c.nextByte += size_t(63 - c.count) >> 3;
        c.count |= 56;
        return;
    }
    for (; c.count <= 56; c.count += 8, ++c.nextByte)
        c.bits |= uint64_t(c.nextByte < c.length ? c.stream[c.nextByte] : 0) << (56 - c.count);
}
static inline BitCache cacheAt(const BitReader& r) {
    BitCache c{r.stream, r.length, r.bitPosition >> 3, 0, 0};
    fill(c);
    c.bits <<= r.bitPosition & 7;
    c.count -= int(r.bitPosition & 7);
    return c;
}
static inline size_t positionOf(const BitCache& c) { return c.nextByte * 8 - size_t(c.count); }
// n in 1..32, at most count.
static inline uint32_t peek(const BitCache& c, int n) { return uint32_t(c.bits >> (64 - n)); }
static inline void skip(BitCache& c, int n) {
    c.bits <<= n;
    c.count -= n;
}
static inline uint32_t take(BitCache& c, int n) {
    const uint32_t v = peek(c, n);
    skip(c, n);
    return v;
}

// Decodes one block's DC difference and AC codes into coeff (raster order, all 0 before), with
// scaledMatrix[p] = intraMatrix[p] x quantiserScale. Returns the scan position of the last
// coefficient stored (0: DC only), or -1 on a decoding failure; rows gets bit r set for every row
// r holding a coefficient after the DC.
static inline int blockDecode(BitCache& c, const int32_t* scaledMatrix, int32_t& dcPredictor, int component,
                              int32_t* coeff, int& rows) {
    // DC prediction
    fill(c);
    const DcSizeCode dc = kDcSizeCodes[(component ? 1024 : 0) + peek(c, 10)];
    skip(c, dc.length);
    int32_t diff = 0;
    if (dc.size != 0) {
        diff = int32_t(take(c, dc.size));
        if (((diff >> (dc.size - 1)) & 1) == 0) diff = diff + 1 - (1 << dc.size);
    }
    dcPredictor += diff;
    coeff[0] = int32_t(std::clamp<int64_t>(int64_t(dcPredictor) * 8, -2048, 2047));
    // AC coefficients: at least 28 bits in the cache for each, an escape's length.
    int last = 0, rowBits = 0;
    for (int p = 1;; ++p) {
        if (c.count < 28) fill(c);
        CoeffLookup code = kShortCoeffCodes[peek(c, 9)];
        int32_t magnitude = code.magnitude;
        if (code.run >= 64) {
            if (code.run == kEndOfBlock) {
                skip(c, code.length);
                rows = rowBits;
                return last;
            }
            if (code.run != kEscape) {
                code = kLongCoeffCodes[peek(c, 17) & 2047];
                if (code.run == kNoCode) return -1;
                magnitude = code.magnitude;
            } else {
                // Escape: run, then an 8-bit level, or 0 or 128 and 8 bits more.
                skip(c, code.length);
                code.run = uint8_t(take(c, 6));
                const uint32_t l = take(c, 8);
                int32_t level;
                if (l == 0)
                    level = int32_t(take(c, 8));
                else if (l == 128)
                    level = int32_t(take(c, 8)) - 256;
                else
                    level = int8_t(uint8_t(l));
                code.length = 0;
                code.negative = level < 0;
                magnitude = level < 0 ? -level : level;
            }
        }
        skip(c, code.length);
        p += code.run;
        if (p > 63) return -1;
        // Dequantise, oddify
        const uint16_t place = kScanPlaces[size_t(p)];
        coeff[place & 0xFF] = dequantiseScaled(magnitude, code.negative, scaledMatrix[p]);
        rowBits |= place >> 8;
        last = p;
    }
}

static void scaleMatrix(const Mpeg1Decoder& d, int32_t* scaledMatrix) {
    for (int k = 0; k < 64; ++k) scaledMatrix[k] = d.intraMatrix[k] * d.quantiserScale;
}

bool decodeBlock(Mpeg1Decoder& d, int b, int32_t* coeff) {
    int32_t scaledMatrix[64];
    scaleMatrix(d, scaledMatrix);
    BitCache c = cacheAt(d);
    const int component = b < 4 ? 0 : b - 3;
    int rows = 0;
    std::memset(coeff, 0, 64 * sizeof(int32_t));
    const int last = blockDecode(c, scaledMatrix, d.dcPredictor[component], component, coeff, rows);
    d.bitPosition = positionOf(c);
    return last >= 0;
}

// Sets every pixel to 0 except those of macroblocks 0..count-1 in row-major order.
static void clearAllBut(Picture& picture, int mbWidth, int count) {
    const int fullBands = mbWidth > 0 ? count / mbWidth : 0, partial = mbWidth > 0 ? count % mbWidth : 0;
    for (int y = 0; y < picture.height; ++y) {
        const int band = y / 16;
        const int covered = std::min(picture.width, band < fullBands ? mbWidth * 16 : band == fullBands ? partial * 16 : 0);
        uint32_t* row = picture.data() + size_t(y) * size_t(picture.width);
        std::fill(row + covered, row + picture.width, 0u);
    }
}

// The samples of block b, decoded into coeff, to their place in macroblockWork; coeff is left
// all 0.
static void reconstructBlock(KernelForm kernels, int32_t* work, int b, int last, int rows, int32_t* coeff) {
    int32_t* dst = b < 4 ? work + 8 * (b >> 1) * 16 + 8 * (b & 1) : work + (b == 4 ? 256 : 320);
    const int stride = b < 4 ? 16 : 8;
    if (last == 0) {
        // DC only: both passes give (coefficient x 128 + 512) >> 10 everywhere.
        int32_t row[8];
        std::fill_n(row, 8, (coeff[0] * 128 + 512) >> 10);
        for (int r = 0; r < 8; ++r) std::memcpy(dst + r * stride, row, sizeof(row));
        coeff[0] = 0;
        return;
    }
    if (rows == 1) {
        // Only row 0 coded: every column pass gives x0 x 128 down its column, so all eight rows
        // are the same row.
        int32_t row[8];
        for (int k = 0; k < 8; ++k) row[k] = coeff[k] * 128;
        idctRow(row, row);
        for (int r = 0; r < 8; ++r) std::memcpy(dst + r * stride, row, sizeof(row));
    } else {
        idctBlock(kernels, coeff, dst, stride);
    }
    for (int k = 0; k < 64; k += 8) std::memset(coeff + k, 0, 8 * sizeof(int32_t));
}

static bool decodeSlices(Mpeg1Decoder& d, Picture& picture) {
    d.mbAddress = 0;
    d.macroblocksDecoded = 0;
    d.quantisedMacroblocks = 0;
    int32_t* work = d.macroblockWork;
    int32_t* coeff = d.coefficients;
    std::memset(coeff, 0, sizeof(d.coefficients));
    int32_t scaledMatrix[64];
    scaleMatrix(d, scaledMatrix);
    BitCache c = cacheAt(d);
    // Every way out leaves bitPosition where the cache stands.
    auto stop = [&](bool complete) {
        d.bitPosition = positionOf(c);
        return complete;
    };
    for (;;) {
        if (c.count < 28) fill(c);
        if (peek(c, 23) == 0) {
            d.bitPosition = positionOf(c);
            if (d.mbAddress >= d.mbCount) return nextStartCode(d);
            if (!nextStartCode(d)) return false;
            const uint32_t code = readBits(d, 32);
            if (code < kFirstSliceStartCode || code > kLastSliceStartCode) return false;
            d.quantiserScale = int(readBits(d, 5));
            while (readBit(d)) skipBits(d, 8);  // extra_information_slice
            d.mbAddress = int(code - kFirstSliceStartCode) * d.mbWidth;
            d.dcPredictor[0] = d.dcPredictor[1] = d.dcPredictor[2] = 0;
            scaleMatrix(d, scaledMatrix);
            c = cacheAt(d);
        }
        if (d.mbAddress >= d.mbCount) return stop(false);
        // macroblock_address_increment: only an increment of one
        if (!take(c, 1)) return stop(false);
        // macroblock_type: intra, or intra with quantiser
        if (!take(c, 1)) {
            if (!take(c, 1)) return stop(false);
            d.quantiserScale = int(take(c, 5));
            scaleMatrix(d, scaledMatrix);
            ++d.quantisedMacroblocks;
        }
        for (int b = 0; b < 6; ++b) {
            const int component = b < 4 ? 0 : b - 3;
            int rows = 0;
            const int last = blockDecode(c, scaledMatrix, d.dcPredictor[component], component, coeff, rows);
            if (last < 0) return stop(false);
            reconstructBlock(d.kernels, work, b, last, rows, coeff);
        }
        // A macroblock whose last codes were completed by the zeros past the end is not written.
        if (positionOf(c) > d.length * 8) return stop(false);
        if (!d.pictureCleared && d.mbAddress != d.inOrderMacroblocks) {
            clearAllBut(picture, d.mbWidth, d.inOrderMacroblocks);
            d.pictureCleared = true;
        }
        if (!d.pictureCleared) ++d.inOrderMacroblocks;
        // Into the Picture, clipped to its size.
        const int x0 = (d.mbAddress % d.mbWidth) * 16, y0 = (d.mbAddress / d.mbWidth) * 16;
        const int w = std::min(16, picture.width - x0), h = std::min(16, picture.height - y0);
        const size_t pitch = size_t(picture.width);
        if (w == 16 && h == 16) {
            convertMacroblock(d.kernels, work, picture.data() + size_t(y0) * pitch + size_t(x0), pitch);
        } else if (w > 0 && h > 0) {
            uint32_t pixels[256];
            convertMacroblock(d.kernels, work, pixels, 16);
            for (int y = 0; y < h; ++y)
                std::memcpy(picture.data() + size_t(y0 + y) * pitch + size_t(x0), pixels + y * 16,
                            size_t(w) * sizeof(uint32_t));
        }
        ++d.macroblocksDecoded;
        ++d.mbAddress;
    }
}

bool decodeMacroblocks(Mpeg1Decoder& d, Picture& picture) {
    // Pixels no macroblock writes are cleared: while macroblocks arrive in order from address 0
    // only what follows them is, once at the end; the first jump clears the rest at once.
    d.inOrderMacroblocks = 0;
    d.pictureCleared = false;
    const bool complete = decodeSlices(d, picture);
    if (!d.pictureCleared) clearAllBut(picture, d.mbWidth, d.inOrderMacroblocks);
    return complete;
}

Picture decodePicture(int width, int height, const uint8_t* stream, size_t length, DecodeReport* report) {
    // Not cleared here: decodeMacroblocks clears what it does not write.
    Picture picture;
    picture.width = std::max(width, 0);
    picture.height = std::max(height, 0);
    picture.pixels = std::make_unique_for_overwrite<uint32_t[]>(picture.pixelCount());
    Mpeg1Decoder d;
    const bool accepted = parseHeaders(d, stream, length);
    const bool complete = accepted && decodeMacroblocks(d, picture);
    if (!accepted) clearAllBut(picture, 0, 0);
    if (report) {
        report->headersAccepted = accepted;
        report->horizontalSize = d.horizontalSize;
        report->verticalSize = d.verticalSize;
        report->mbCount = d.mbCount;
        report->macroblocksDecoded = d.macroblocksDecoded;
        report->complete = complete;
    }
    return picture;
}

bool readPictureSize(const uint8_t* stream, size_t length, int* width, int* height) {
    if (length < 7 || (uint32_t(stream[0]) << 24 | uint32_t(stream[1]) << 16 | uint32_t(stream[2]) << 8 | stream[3]) !=
                          kSequenceHeaderCode)
        return false;
    *width = stream[4] << 4 | stream[5] >> 4;
    *height = (stream[5] & 0x0F) << 8 | stream[6];
    return true;
}

}  // namespace halvora::picture
