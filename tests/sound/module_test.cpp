// The module on its own: slices and their snapshots, triggers that carry their user pointer, held
// triggers, the end latch and the loaders' error codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "sound/module.h"
#include "test_modules.h"

namespace halvora::sound {
namespace {

std::unique_ptr<Module> loaded(const ItModule& it) {
    const std::vector<uint8_t> bytes = assetgen::writeIt(it);
    std::unique_ptr<Module> m;
    EXPECT_EQ(Module::loadMemory(bytes.data(), bytes.size(), m), kErrorNone);
    return m;
}

struct Strikes {
    std::vector<int> instruments;
};
void noteStrike(void* user, int instrument) { static_cast<Strikes*>(user)->instruments.push_back(instrument); }

TEST(Module, EverySliceLeavesItsSnapshotAndReadersFindThePositionOfAnyFrame) {
    std::unique_ptr<Module> m = loaded(strikeModule({0, 0}));
    ASSERT_TRUE(m);
    ASSERT_EQ(m->startAt(0, 0), kErrorNone);
    EXPECT_EQ(m->snapshotAt(0).order, 0);
    EXPECT_EQ(m->snapshotAt(0).row, 0);
    int16_t slice[2 * kSliceFrames];
    std::vector<Snapshot> taken;
    for (int k = 0; k < 60; ++k) {  // 60 slices of 256 and one of 100: under the ring's 128
        const int count = k == 30 ? 100 : kSliceFrames;
        m->render(slice, count);
        taken.push_back(m->newest());
        ASSERT_EQ(taken.back().frames, m->rendered());
        ASSERT_FALSE(taken.back().ended);
    }
    EXPECT_EQ(m->rendered(), 59 * kSliceFrames + 100);
    // A row lasts 2646 frames: 15360 frames reach row 5 of the first order.
    EXPECT_EQ(taken.back().order, 0);
    EXPECT_EQ(taken.back().row, static_cast<int>(m->rendered() / 2646));
    for (size_t i = 1; i < taken.size(); ++i) {
        SCOPED_TRACE(i);
        // Between two snapshots the one before is found; at a snapshot's own frame, that one.
        EXPECT_EQ(m->snapshotAt(taken[i].frames - 1).frames, taken[i - 1].frames);
        EXPECT_EQ(m->snapshotAt(taken[i].frames).frames, taken[i].frames);
        EXPECT_GE(taken[i].row, taken[i - 1].row);
    }
    EXPECT_EQ(m->snapshotAt(1 << 30).frames, taken.back().frames);
}

TEST(Module, TriggersReachTheirOwnUserPointerOrAreHeld) {
    std::unique_ptr<Module> m = loaded(strikeModule({0}));
    ASSERT_TRUE(m);
    Strikes first, second;
    ASSERT_TRUE(m->setTrigger(33, noteStrike, &first));
    ASSERT_TRUE(m->setTrigger(34, noteStrike, &second));
    EXPECT_FALSE(m->setTrigger(0, noteStrike, &first));
    EXPECT_FALSE(m->setTrigger(kInstrumentSlots, noteStrike, &first));
    ASSERT_EQ(m->startAt(0, 0), kErrorNone);
    int16_t slice[2 * kSliceFrames];
    // Rows 0..5: instrument 33 on row 2 fires, 34 on row 4 fires.
    while (m->rendered() < 5 * 2646) m->render(slice, kSliceFrames);
    EXPECT_EQ(first.instruments, std::vector<int>({33}));
    EXPECT_EQ(second.instruments, std::vector<int>({34}));
    // Rows 6..15 held back: row 6 strikes 33 without an instrument number; note-off and note-cut do not.
    std::vector<Trigger> held;
    while (!m->ended()) m->render(slice, kSliceFrames, &held);
    EXPECT_EQ(first.instruments.size(), 1u);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].instrument, 33);
    EXPECT_EQ(held[0].user, &first);
    held[0].fire();
    EXPECT_EQ(first.instruments, std::vector<int>({33, 33}));
}

TEST(Module, AnEndedSongLatchesPastTheLastOrderInSilence) {
    std::unique_ptr<Module> m = loaded(loudModule());
    ASSERT_TRUE(m);
    ASSERT_EQ(m->startAt(0, 0), kErrorNone);
    int16_t slice[2 * kSliceFrames];
    bool loud = false;
    for (int k = 0; k < 400 && !m->ended(); ++k) {
        m->render(slice, kSliceFrames);
        const Snapshot s = m->newest();
        loud = loud || *std::max_element(s.levels.begin(), s.levels.end()) > 0.1f;
    }
    ASSERT_TRUE(m->ended());
    EXPECT_TRUE(loud);
    for (int k = 0; k < 3; ++k) {
        std::fill(std::begin(slice), std::end(slice), int16_t{7});
        m->render(slice, kSliceFrames);
        EXPECT_TRUE(std::all_of(std::begin(slice), std::end(slice), [](int16_t v) { return v == 0; }));
        const Snapshot s = m->newest();
        EXPECT_TRUE(s.ended);
        EXPECT_EQ(s.order, kEndedOrderMin);
        EXPECT_EQ(s.row, 0);
        EXPECT_TRUE(std::all_of(s.levels.begin(), s.levels.end(), [](float v) { return v == 0.0f; }));
    }
    // Starting over clears the latch.
    ASSERT_EQ(m->startAt(0, 0), kErrorNone);
    m->render(slice, kSliceFrames);
    EXPECT_FALSE(m->newest().ended);
}

TEST(Module, LoadersReportTheirErrorCodes) {
    const std::vector<uint8_t> good = assetgen::writeIt(strikeModule({0}));
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    const std::vector<uint8_t> garbage(4096, 0x5a);
    struct Case {
        const char* name;
        const void* data;
        size_t size;
        int error;
    } cases[] = {
        {"whole", good.data(), good.size(), kErrorNone},
        {"empty", good.data(), 0, kErrorFileFormat},
        {"null with a size", nullptr, 10, kErrorInvalidParam},
        {"no format claims it", garbage.data(), garbage.size(), kErrorFileFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Module> m;
        EXPECT_EQ(Module::loadMemory(c.data, c.size, m), c.error);
        EXPECT_EQ(m != nullptr, c.error == kErrorNone);
    }
    std::unique_ptr<Module> m;
    EXPECT_EQ(Module::loadFile("/nonexistent/halvora.it", m), kErrorFileNotFound);
    std::string reason = "stale";
    EXPECT_EQ(Module::loadFile("/nonexistent/halvora.it", m, &reason), kErrorFileNotFound);
    EXPECT_EQ(reason, "");
    EXPECT_EQ(Module::loadFile("/", m, &reason), kErrorFileBad);
    EXPECT_EQ(reason, "/: is a folder");
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(probeModuleHeader(good.data(), good.size(), good.size()), kErrorNone);
    EXPECT_EQ(probeModuleHeader(garbage.data(), garbage.size(), garbage.size()), kErrorFileFormat);
}

}  // namespace
}  // namespace halvora::sound
