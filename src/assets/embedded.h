// The asset files built into the executable as constant data, by their path under assets/.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace halvora::assets {

struct EmbeddedAsset {
    const char* name;       // path under assets/, e.g. "pictures/slot01.m1v"
    const uint8_t* data;    // followed by at least four readable zero bytes
    size_t size;
};

// Every embedded asset, sorted by name.
std::span<const EmbeddedAsset> embeddedAssets();

// The asset of that name, or an empty span when the build holds none.
std::span<const uint8_t> findAsset(std::string_view name);

}  // namespace halvora::assets
