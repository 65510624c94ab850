// Lookup of embedded assets by name.
#include "assets/embedded.h"

namespace halvora::assets {

std::span<const uint8_t> findAsset(std::string_view name) {
    for (const EmbeddedAsset& a : embeddedAssets())
        if (name == a.name) return {a.data, a.size};
    return {};
}

}  // namespace halvora::assets
