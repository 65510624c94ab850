// Decoding a batch of MPEG-1 intra pictures on both cores through the shared rows of common/worker.h.
#include <atomic>
#include <exception>
#include <mutex>

#include "common/worker.h"
#include "picture/picture.h"

namespace halvora::picture {

std::vector<Picture> decodePictures(std::span<const PictureStream> streams, BatchThreads threads,
                                    std::vector<DecodeReport>* reports) {
    const int count = static_cast<int>(streams.size());
    std::vector<Picture> pictures(streams.size());
    if (reports) reports->assign(streams.size(), DecodeReport{});
    // One stream per range: each thread takes the next stream not yet taken; every result has its
    // own place. A failure (a failed allocation) stops the streams not yet begun and is rethrown here.
    std::mutex failureMutex;
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    auto decodeRange = [&](int first, int end) {
        for (int k = first; k < end && !failed.load(std::memory_order_relaxed); ++k) {
            const PictureStream& s = streams[static_cast<size_t>(k)];
            try {
                pictures[static_cast<size_t>(k)] = decodePicture(s.width, s.height, s.bytes.data(), s.bytes.size(),
                                                                 reports ? &(*reports)[static_cast<size_t>(k)] : nullptr);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                if (!failure) failure = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
            }
        }
    };
    if (threads == BatchThreads::available) shareRows(count, 1, decodeRange);
    else decodeRange(0, count);
    if (failure) std::rethrow_exception(failure);
    return pictures;
}

}  // namespace halvora::picture
