// The table of pictures against what start-up makes of it: every row's file is built in, decodes at
// the row's size and ends at the size its enlargement promises, at both screen sizes.
#include <gtest/gtest.h>

#include "assets/embedded.h"
#include "show/prepare.h"

namespace halvora::show {
namespace {

TEST(PictureTable, EveryRowIsBuiltInAndEndsAtItsPromisedSize) {
    for (const int w : {320, 640}) {
        SCOPED_TRACE(w);
        const int h = w * 3 / 4;
        Stage stage;
        decodePictureSlots(stage, w, h);
        resampleForResolution(stage, w, h);
        for (const assets::PictureAsset& a : assets::kPictureTable) {
            SCOPED_TRACE(assets::pictureAssetName(a));
            EXPECT_FALSE(assets::findAsset(assets::pictureAssetName(a)).empty());
            const picture::Picture& p = stage.pictureSlots[a.slot];
            const bool screen = a.enlargement != assets::kKept;
            EXPECT_EQ(p.width, screen ? w : a.width);
            EXPECT_EQ(p.height, screen ? h : a.height);
            bool lit = false;
            for (size_t k = 0; k < p.pixelCount() && !lit; ++k) lit = (p.data()[k] & 0xFFFFFF) != 0;
            EXPECT_TRUE(lit) << "a picture that decodes to black";
        }
        EXPECT_EQ(stage.pictureSlots[kWorkSlot].width, w);
    }
}

}  // namespace
}  // namespace halvora::show
