// The MPEG-1 intra-picture decoder's inner pieces, exposed for the tests and the encoder's tables.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/simd.h"
#include "picture/picture.h"

namespace halvora::picture {

// Bits are read most significant first; bitPosition counts the bits consumed from stream. Every
// read is bounded by length: bits past the end read as 0.
struct BitReader {
    const uint8_t* stream = nullptr;
    size_t length = 0;
    size_t bitPosition = 0;
};

// Forms of the inverse DCT and colour conversion (the one kernel choice of common/simd.h); every
// form gives the same values.
using halvora::KernelForm;
using halvora::kernelFormAvailable;
using halvora::fastestKernelForm;

// The whole state of one decode.
struct Mpeg1Decoder : BitReader {
    KernelForm kernels = kernelForm();
    int horizontalSize = 0, verticalSize = 0;  // 12-bit sizes of the sequence header
    int mbWidth = 0, mbHeight = 0, mbCount = 0;  // picture size in 16 x 16 macroblocks
    int32_t intraMatrix[64] = {};                // weights in zigzag scan order
    int mbAddress = 0;                           // next macroblock, row-major over mbWidth
    int quantiserScale = 0;                      // 5 bits, from the slice or a macroblock
    int32_t dcPredictor[3] = {};                 // Y, Cb, Cr; 0 at each slice start
    int macroblocksDecoded = 0;
    int quantisedMacroblocks = 0;                // of type intra with quantiser
    int inOrderMacroblocks = 0;                  // written so far at addresses 0, 1, 2, ...
    bool pictureCleared = false;                 // every pixel not yet written has been set to 0
    // 0..255 luminance samples, 256..319 Cb, 320..383 Cr. Pixels go straight into the Picture.
    int32_t macroblockWork[384] = {};
    int32_t coefficients[64] = {};               // of the block being decoded; all 0 between blocks
};

// Constant tables: scan position -> raster position (row * 8 + column), and the default intra
// matrix in scan order.
extern const uint8_t zigzagOrder[64];
extern const uint8_t defaultIntraMatrix[64];

// Bit reader. peekBits: n in 1..32, exact for n <= 25 anywhere and n = 32 when byte-aligned.
uint32_t peekBits(const BitReader& d, int n);
void skipBits(BitReader& d, int n);
uint32_t readBits(BitReader& d, int n);
uint32_t readBit(BitReader& d);
// Aligns to a byte and stops in front of the next 00 00 01 xx; false (position unspecified)
// when no whole start code is left in the stream.
bool nextStartCode(BitReader& d);

// Sets the decoder on a stream and parses sequence, group, user data and picture headers; true
// when accepted. The matrix is reset to the default on every call.
bool parseHeaders(Mpeg1Decoder& d, const uint8_t* stream, size_t length);

// dct_dc_size from a 10-bit look-ahead (component 0 luminance, 1 or 2 chrominance).
struct DcSizeCode {
    uint8_t size;
    uint8_t length;
};
DcSizeCode lookupDcSize(int component, uint32_t v);

// dct_coeff_next from a 16-bit look-ahead w >= 16. run 64 is end_of_block, run 65 escape;
// length excludes the sign bit.
struct CoeffCode {
    uint8_t run;
    uint8_t level;
    uint8_t length;
};
const CoeffCode& lookupCoeff(uint32_t w);

// Intra dequantisation of one level: (|level| * weight * qscale) >> 3, made odd toward zero,
// with the sign of level, saturated to -2048..2047.
int32_t dequantise(int level, int weight, int qscale);

// Decodes block b (0..3 Y, 4 Cb, 5 Cr) into coeff[64] (raster order); false on a decoding failure.
bool decodeBlock(Mpeg1Decoder& d, int b, int32_t* coeff);

// The integer inverse DCT: columns in place, then each row into 8 destination values; computed
// wide enough that any 32-bit input gives the transform's exact 32-bit arithmetic.
void idctColumn(int32_t* block, int c);
void idctRow(const int32_t* row, int32_t* out);
// Both passes over a block of coefficients within -2048..2047 (raster order; the column pass
// changes it in place); row r of the samples goes to dst + r * stride. Same values as idctColumn
// and idctRow.
void idctBlock(KernelForm form, int32_t* coeff, int32_t* dst, int stride);

// Clamps each component to 0..255 and packs 0x00RRGGBB.
uint32_t packPixel(int32_t r, int32_t g, int32_t b);

// Full-range colour terms for a chroma value (clamped to -512..511).
int32_t cbToBlue(int32_t cb);
int32_t cbToGreen(int32_t cb);
int32_t crToRed(int32_t cr);
int32_t crToGreen(int32_t cr);

// macroblockWork's samples (luminance 0..255, Cb 256..319, Cr 320..383) to 16 x 16 pixels, rows
// `pitch` pixels apart: each chroma sample's colour terms added to the 2 x 2 luminance samples it
// covers plus 128, each sum clamped to 0..255.
void convertMacroblock(KernelForm form, const int32_t* work, uint32_t* out, size_t pitch);

// Slices and macroblocks after parseHeaders, written into picture (clipped to its size); every
// pixel no macroblock writes is set to 0. True when every macroblock was decoded and a start
// code follows.
bool decodeMacroblocks(Mpeg1Decoder& d, Picture& picture);

}  // namespace halvora::picture
