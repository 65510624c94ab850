// encode-picture, decode-picture, encode-grey, decode-grey: the picture codecs on PNG files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "assetgen/commands.h"
#include "assetgen/encoders.h"
#include "picture/picture.h"

namespace halvora::assetgen {

// Reads the whole file in binary; it returns false only when the file cannot be opened, and
// otherwise replaces whatever `bytes` held.
static bool readFile(const char* path, std::vector<uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Success is judged from the stream state after the write, so a file that cannot be opened or a
// failed write both give false.
static bool writeFile(const char* path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// Returns exit status 1 so that a command can return this call directly.
static int failWith(const std::string& message) {
    std::fprintf(stderr, "halvora-assets: %s\n", message.c_str());
    return 1;
}

static int encodePicture(const char* in, const char* out, int qscale) {
    RgbImage image;
    std::string error;
    // Asks for 3 channels, so the PNG arrives as packed R, G, B bytes in the layout RgbImage
    // expects.
    if (!picture::readPng(in, 3, &image.width, &image.height, &image.rgb, &error)) return failWith(error);
    // encodeIntraPicture accepts sizes 1..4095, so larger images are refused here before encoding.
    if (image.width > 4095 || image.height > 4095) return failWith(std::string(in) + ": larger than 4095 pixels");
    if (!writeFile(out, encodeIntraPicture(image, qscale))) return failWith(std::string("cannot write ") + out);
    return 0;
}

static int decodePicture(const char* in, const char* out) {
    std::vector<uint8_t> stream;
    if (!readFile(in, &stream)) return failWith(std::string("cannot read ") + in);
    int width = 0, height = 0;
    // The size comes from the sequence header at the start of the stream, and a zero side is
    // refused because decodePicture needs both dimensions.
    if (!picture::readPictureSize(stream.data(), stream.size(), &width, &height) || width == 0 || height == 0)
        return failWith(std::string(in) + ": no sequence header at the start");
    picture::DecodeReport report;
    const picture::Picture pic = picture::decodePicture(width, height, stream.data(), stream.size(), &report);
    // An incomplete decode is reported but not fatal: the PNG is still written with what was
    // decoded, and only the exit status becomes 1.
    if (!report.complete)
        std::fprintf(stderr, "halvora-assets: %s: decoding stopped after %d of %d macroblocks\n", in,
                     report.macroblocksDecoded, report.mbCount);
    std::string error;
    if (!picture::writePngXrgb(out, pic.data(), width, height, width, &error)) return failWith(error);
    return report.complete ? 0 : 1;
}

static int encodeGrey(const char* in, const char* out) {
    GreyImage image;
    std::string error;
    if (!picture::readPng(in, 1, &image.width, &image.height, &image.grey, &error)) return failWith(error);
    if (image.width > 65535 || image.height > 65536) return failWith(std::string(in) + ": too large for PCX");
    if (!writeFile(out, writeGreyPcx(image))) return failWith(std::string("cannot write ") + out);
    return 0;
}

static int decodeGrey(const char* in, const char* out) {
    std::vector<uint8_t> file;
    if (!readFile(in, &file)) return failWith(std::string("cannot read ") + in);
    if (file.size() < 128) return failWith(std::string(in) + ": shorter than a PCX header");
    // The PCX window is Xmin, Ymin at bytes 4..7 and Xmax, Ymax at bytes 8..11, all little-endian
    // 16-bit, and the size is inclusive. For example, a window of 0,0,319,199 gives 320 x 200.
    const int width = (file[8] | file[9] << 8) - (file[4] | file[5] << 8) + 1;
    const int height = (file[10] | file[11] << 8) - (file[6] | file[7] << 8) + 1;
    // A maximum below its minimum gives a size of zero or less, which cannot be decoded.
    if (width <= 0 || height <= 0) return failWith(std::string(in) + ": bad window in the header");
    const picture::Picture pic = picture::decodeGreyRle(file.data(), file.size(), width, height);
    std::vector<uint8_t> grey(pic.pixelCount());
    // The decoded picture's pixel values are narrowed to one byte each for a single-channel PNG.
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(pic.data()[i]);
    std::string error;
    if (!picture::writePng(out, width, height, 1, grey.data(), &error)) return failWith(error);
    return 0;
}

int runCodecCommand(int argc, char** argv) {
    const std::string command = argv[1];
    // encode-picture takes either IN OUT, or IN OUT --qscale N. The default qscale is 2.
    if (command == "encode-picture" && (argc == 4 || argc == 6)) {
        int qscale = 2;
        if (argc == 6) {
            if (std::strcmp(argv[4], "--qscale") != 0) return failWith("expected --qscale N");
            // atoi gives 0 for text that is not a number, so such input fails the range check
            // below.
            qscale = std::atoi(argv[5]);
            if (qscale < 1 || qscale > 31) return failWith("qscale must be 1..31");
        }
        return encodePicture(argv[2], argv[3], qscale);
    }
    // The other three commands take exactly IN OUT.
    if (argc == 4) {
        if (command == "decode-picture") return decodePicture(argv[2], argv[3]);
        if (command == "encode-grey") return encodeGrey(argv[2], argv[3]);
        if (command == "decode-grey") return decodeGrey(argv[2], argv[3]);
    }
    // An unknown command or a wrong argument count ends here, and the usage text adds the qscale
    // option only for encode-picture.
    return failWith("usage: " + command + " IN OUT" + (command == "encode-picture" ? " [--qscale N]" : ""));
}

}  // namespace halvora::assetgen
