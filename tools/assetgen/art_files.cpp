// Writing the art asset files (with PNG replacements) and the decoded contact sheet.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "assetgen/art.h"
#include "assetgen/art_raster.h"
#include "assetgen/font.h"
#include "picture/picture.h"

namespace halvora::assetgen::art {

namespace fs = std::filesystem;

// A single stream check covers both outcomes: a file that failed to open leaves the stream failed,
// and so does a write that did not complete, so either one produces the error message.
static bool writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes, std::string* error) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (out) return true;
    *error = "cannot write " + path.string();
    return false;
}

// This returns false only when the file cannot be opened. An empty file still succeeds and yields
// an empty vector, which callers must catch by checking the size.
static bool readBytes(const fs::path& path, std::vector<uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The PNG that replaces asset `name` (e.g. "pictures/slot01.m1v" -> pngDir/slot01.png), if any.
static fs::path replacementFor(const std::string& pngDir, const std::string& name) {
    // With an empty pngDir nothing is replaced. The empty path returned here is what callers test
    // with empty().
    if (pngDir.empty()) return {};
    // stem() drops both the folder and the extension, so "clips/clip0_00.m1v" maps to
    // pngDir/clip0_00.png, and two assets with the same stem in different folders share one PNG.
    const fs::path p = fs::path(pngDir) / (fs::path(name).stem().string() + ".png");
    return fs::exists(p) ? p : fs::path();
}

// The PNG is read with `channels` bytes per pixel straight into the image's own buffer. Its size
// must equal the rendered asset's size exactly; anything else is an error that names the expected
// size.
static bool loadReplacement(const fs::path& png, int channels, int width, int height, std::vector<uint8_t>* data,
                            std::string* error) {
    int w = 0, h = 0;
    if (!picture::readPng(png.string(), channels, &w, &h, data, error)) return false;
    if (w == width && h == height) return true;
    *error = png.string() + ": expected " + std::to_string(width) + "x" + std::to_string(height);
    return false;
}

// Assets are listed in a fixed order: pictures, clip frames, greyscale pictures, then raw files.
// generateArt writes them in this order and stops at the first failure.
std::vector<std::string> artAssetNames() {
    std::vector<std::string> names;
    for (int slot : kPictureSlots) names.push_back(pictureName(slot));
    for (int kind = 0; kind < 3; ++kind)
        for (int frame = 0; frame < kClipFrames[kind]; ++frame) names.push_back(clipName(kind, frame));
    for (int slot : kGreySlots) names.push_back(greyName(slot));
    for (const char* raw : {"raw/loading.raw", "raw/warp.raw", "raw/warptargets.raw", "raw/title.raw"})
        names.emplace_back(raw);
    return names;
}

bool makeArtAsset(const std::string& name, const std::string& pngDir, std::vector<uint8_t>* bytes,
                  std::string* error) {
    const fs::path png = replacementFor(pngDir, name);
    // The image is taken by value so a replacement PNG can overwrite its pixels. The rendered
    // width and height are what the PNG must match, so the picture is still rendered even when it
    // is replaced.
    auto colour = [&](RgbImage image) {
        if (!png.empty() && !loadReplacement(png, 3, image.width, image.height, &image.rgb, error)) return false;
        *bytes = encodeIntraPicture(image, kPictureQscale);
        return true;
    };
    // The name is found by comparing it with every generated name in turn; the first match decides
    // how the asset is built.
    for (int slot : kPictureSlots)
        if (name == pictureName(slot)) return colour(renderPicture(slot));
    for (int kind = 0; kind < 3; ++kind)
        for (int frame = 0; frame < kClipFrames[kind]; ++frame)
            if (name == clipName(kind, frame)) return colour(renderClipFrame(kind, frame));
    for (int slot : kGreySlots)
        if (name == greyName(slot)) {
            GreyImage image = renderGrey(slot);
            if (!png.empty() && !loadReplacement(png, 1, image.width, image.height, &image.grey, error)) return false;
            *bytes = writeGreyPcx(image);
            return true;
        }
    // Raw files ignore any PNG in pngDir; only pictures and clip frames can be replaced.
    if (name == "raw/loading.raw") *bytes = renderLoading();
    else if (name == "raw/warp.raw") *bytes = renderWarpTexture();
    else if (name == "raw/warptargets.raw") *bytes = renderWarpTargets();
    else if (name == "raw/title.raw") *bytes = renderTitle();
    else {
        *error = "no art asset named " + name;
        return false;
    }
    return true;
}

bool generateArt(const std::string& dir, const std::string& pngDir, std::string* error) {
    // All four folders are created before anything is written, because writeBytes does not create
    // folders. The error_code overload reports a failure instead of throwing.
    for (const char* sub : {"pictures", "grey", "clips", "raw"}) {
        std::error_code ec;
        fs::create_directories(fs::path(dir) / sub, ec);
        if (ec) {
            *error = "cannot create " + (fs::path(dir) / sub).string();
            return false;
        }
    }
    // One buffer is reused for every asset; makeArtAsset assigns the whole vector each time, so
    // nothing from the previous file carries over.
    std::vector<uint8_t> bytes;
    for (const std::string& name : artAssetNames())
        if (!makeArtAsset(name, pngDir, &bytes, error) || !writeBytes(fs::path(dir) / name, bytes, error)) return false;
    return true;
}

// One thumbnail of the sheet: 0x00RRGGBB pixels and a label.
struct Thumb {
    std::string label;
    int width = 0, height = 0;
    std::vector<uint32_t> px;
};

// Box-filtered reduction by an integer factor, or nearest enlargement when factor < 0.
static Thumb makeThumb(std::string label, const uint32_t* src, int w, int h, int factor) {
    Thumb t;
    t.label = std::move(label);
    if (factor < 0) {
        const int f = -factor;
        t.width = w * f;
        t.height = h * f;
        t.px.resize(static_cast<size_t>(t.width) * t.height);
        for (int y = 0; y < t.height; ++y)
            for (int x = 0; x < t.width; ++x) t.px[static_cast<size_t>(y) * t.width + x] = src[(y / f) * w + x / f];
        return t;
    }
    t.width = w / factor;
    t.height = h / factor;
    t.px.resize(static_cast<size_t>(t.width) * t.height);
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            uint32_t sum[3] = {0, 0, 0};
            for (int j = 0; j < factor; ++j)
                for (int i = 0; i < factor; ++i) {
                    const uint32_t p = src[(y * factor + j) * w + x * factor + i];
                    sum[0] += (p >> 16) & 255;
                    sum[1] += (p >> 8) & 255;
                    sum[2] += p & 255;
                }
            const uint32_t n = static_cast<uint32_t>(factor * factor);
            // Each channel is the truncated mean of factor * factor samples, and the top byte
            // stays 0. At factor 2, red values 10, 11, 11, 11 give 43 / 4 = 10.
            t.px[static_cast<size_t>(y) * t.width + x] = (sum[0] / n) << 16 | (sum[1] / n) << 8 | sum[2] / n;
        }
    return t;
}

static std::vector<uint32_t> greyToXrgb(const uint8_t* g, size_t n) {
    std::vector<uint32_t> px(n);
    // Multiplying by 0x010101 copies the grey byte into red, green and blue, so 0x80 becomes
    // 0x808080.
    for (size_t i = 0; i < n; ++i) px[i] = g[i] * 0x010101u;
    return px;
}

bool writeContactSheet(const std::string& assetsDir, const std::string& outPng, std::string* error) {
    const fs::path root(assetsDir);
    std::vector<Thumb> thumbs;
    std::vector<uint8_t> bytes;
    // Every read lands in the shared `bytes`, so each file must be decoded or copied before the
    // next call to need or raw.
    auto need = [&](const std::string& name) {
        if (readBytes(root / name, &bytes)) return true;
        *error = "cannot read " + (root / name).string();
        return false;
    };
    auto stream = [&](const std::string& name, const std::string& label) {
        if (!need(name)) return false;
        int w = 0, h = 0;
        // The size comes from the stream's sequence header; a missing header or a non-positive
        // size stops the sheet before anything is decoded.
        if (!picture::readPictureSize(bytes.data(), bytes.size(), &w, &h) || w <= 0 || h <= 0) {
            *error = name + ": no sequence header";
            return false;
        }
        const picture::Picture p = picture::decodePicture(w, h, bytes.data(), bytes.size());
        thumbs.push_back(makeThumb(label, p.data(), w, h, 2));
        return true;
    };
    for (int slot : kPictureSlots)
        if (!stream(pictureName(slot), "SLOT " + std::to_string(slot))) return false;
    for (int slot : kGreySlots) {
        if (!need(greyName(slot))) return false;
        int w = 0, h = 0;
        greySize(slot, &w, &h);
        const picture::Picture p = picture::decodeGreyRle(bytes.data(), bytes.size(), w, h);
        // Greyscale pictures wider than 256 are reduced by 4, others by 2, so they fit their
        // cells.
        thumbs.push_back(makeThumb("GREY " + std::to_string(slot), p.data(), w, h, w > 256 ? 4 : 2));
    }
    auto raw = [&](const std::string& name, size_t size) {
        if (!need(name)) return false;
        if (bytes.size() == size) return true;
        *error = name + ": expected " + std::to_string(size) + " bytes";
        return false;
    };
    if (!raw("raw/loading.raw", 2560)) return false;
    thumbs.push_back(makeThumb("LOADING", greyToXrgb(bytes.data(), 2560).data(), 128, 20, 1));
    if (!raw("raw/warp.raw", 65536)) return false;
    thumbs.push_back(makeThumb("WARP", greyToXrgb(bytes.data(), 65536).data(), 256, 256, 2));
    if (!raw("raw/warptargets.raw", 1200)) return false;
    // The 1200 target bytes are shown on a 41 x 30 grid, and the last 30 cells are padded with
    // zeros.
    bytes.resize(41 * 30, 0);
    thumbs.push_back(makeThumb("TARGETS", greyToXrgb(bytes.data(), 41 * 30).data(), 41, 30, -3));
    if (!raw("raw/title.raw", 768 + 25000)) return false;
    std::vector<uint32_t> title(25000);
    for (size_t i = 0; i < title.size(); ++i) {
        // Each index selects a 3-byte entry from the 768-byte palette, so index 5 reads bytes 15
        // to 17, packed as 0x00RRGGBB.
        const uint8_t* c = &bytes[3u * bytes[768 + i]];
        title[i] = static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 | c[2];
    }
    thumbs.push_back(makeThumb("TITLE", title.data(), 250, 100, 2));
    // Thumbnails are placed in the order they were added, so the clip frames fill the last cells
    // of the sheet.
    for (int kind = 0; kind < 3; ++kind)
        for (int frame = 0; frame < kClipFrames[kind]; ++frame)
            if (!stream(clipName(kind, frame), "CLIP " + std::to_string(kind) + "." + std::to_string(frame))) return false;

    // Lay the thumbnails out in rows of cells, each cell a thumbnail over its label.
    const int cellW = 172, cellH = 146, cols = 10;
    // The row count rounds up, so 121 thumbnails at 10 columns need 13 rows. The extra 30 pixels
    // of height hold the title.
    const int rows = (static_cast<int>(thumbs.size()) + cols - 1) / cols;
    const int width = cols * cellW, height = rows * cellH + 30;
    std::vector<uint32_t> sheet(static_cast<size_t>(width) * height, 0x0a0e18);
    // Text is drawn into a separate plane the size of the sheet, so index i below refers to the
    // same pixel in both.
    Plane text(width, height);
    drawText(text, "HALVORA - ASSETS AS DECODED", 8, 8, 2.0);
    for (size_t i = 0; i < thumbs.size(); ++i) {
        const Thumb& t = thumbs[i];
        const int cx = static_cast<int>(i % cols) * cellW + 4, cy = static_cast<int>(i / cols) * cellH + 30;
        // Thumbnails are clipped to the cell, leaving 8 pixels across and 14 below for the label.
        for (int y = 0; y < t.height && y < cellH - 14; ++y)
            for (int x = 0; x < t.width && x < cellW - 8; ++x)
                sheet[static_cast<size_t>(cy + y) * width + cx + x] = t.px[static_cast<size_t>(y) * t.width + x];
        drawText(text, t.label, cx, cy + std::min(t.height, cellH - 14) + 3, 1.0);
    }
    for (size_t i = 0; i < sheet.size(); ++i) {
        // Where the text plane is nonzero, its value times 230 (truncated) replaces the pixel with
        // that grey, overriding any thumbnail; zero leaves the pixel unchanged.
        const uint32_t v = static_cast<uint32_t>(text.v[i] * 230);
        if (v) sheet[i] = v << 16 | v << 8 | v;
    }
    return picture::writePngXrgb(outPng, sheet.data(), width, height, width, error);
}

}  // namespace halvora::assetgen::art
