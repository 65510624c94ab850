// PNG files through libpng's simplified interface, for tools and screenshots.
#include <png.h>

#include <cstring>

#include "picture/picture.h"

namespace halvora::picture {

static uint32_t formatFor(int channels) {
    return channels == 1 ? PNG_FORMAT_GRAY : channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
}

static bool fail(png_image& image, std::string* error, const std::string& what) {
    if (error) *error = what + (image.message[0] ? std::string(": ") + image.message : std::string());
    png_image_free(&image);
    return false;
}

bool writePng(const std::string& path, int width, int height, int channels, const uint8_t* data,
              std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    if (width <= 0 || height <= 0 || (channels != 1 && channels != 3 && channels != 4))
        return fail(image, error, "bad image shape for " + path);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = formatFor(channels);
    if (!png_image_write_to_file(&image, path.c_str(), 0, data, width * channels, nullptr))
        return fail(image, error, "cannot write " + path);
    return true;
}

bool readPng(const std::string& path, int channels, int* width, int* height, std::vector<uint8_t>* data,
             std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (channels != 1 && channels != 3 && channels != 4) return fail(image, error, "bad channel count");
    if (!png_image_begin_read_from_file(&image, path.c_str())) return fail(image, error, "cannot read " + path);
    image.format = formatFor(channels);
    data->assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, data->data(), 0, nullptr))
        return fail(image, error, "cannot decode " + path);
    *width = int(image.width);
    *height = int(image.height);
    return true;
}

bool writePngXrgb(const std::string& path, const uint32_t* pixels, int width, int height, int pitchPixels,
                  std::string* error) {
    if (width <= 0 || height <= 0) {
        if (error) *error = "bad image shape for " + path;
        return false;
    }
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = pixels + size_t(y) * size_t(pitchPixels);
        uint8_t* out = rgb.data() + size_t(y) * size_t(width) * 3;
        for (int x = 0; x < width; ++x) {
            out[3 * x] = uint8_t(row[x] >> 16);
            out[3 * x + 1] = uint8_t(row[x] >> 8);
            out[3 * x + 2] = uint8_t(row[x]);
        }
    }
    return writePng(path, width, height, 3, rgb.data(), error);
}

}  // namespace halvora::picture
