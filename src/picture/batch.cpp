// Decoding a batch of MPEG-1 intra pictures on the calling thread and one more.
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

#include "picture/picture.h"

namespace halvora::picture {

std::vector<Picture> decodePictures(std::span<const PictureStream> streams, BatchThreads threads,
                                    std::vector<DecodeReport>* reports) {
    const size_t count = streams.size();
    std::vector<Picture> pictures(count);
    if (reports) reports->assign(count, DecodeReport{});
    // Each thread takes the next stream not yet taken; every result has its own place.
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t k = next.fetch_add(1, std::memory_order_relaxed); k < count;
             k = next.fetch_add(1, std::memory_order_relaxed)) {
            const PictureStream& s = streams[k];
            pictures[k] = decodePicture(s.width, s.height, s.bytes.data(), s.bytes.size(),
                                        reports ? &(*reports)[k] : nullptr);
        }
    };
    std::exception_ptr helperFailure;
    std::thread helper;
    if (threads == BatchThreads::available && std::thread::hardware_concurrency() > 1 && count > 1) {
        try {
            helper = std::thread([&] {
                try {
                    work();
                } catch (...) {
                    helperFailure = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            // No second thread: the calling thread decodes everything.
        }
    }
    try {
        work();
    } catch (...) {
        next.store(count, std::memory_order_relaxed);
        if (helper.joinable()) helper.join();
        throw;
    }
    if (helper.joinable()) helper.join();
    if (helperFailure) std::rethrow_exception(helperFailure);
    return pictures;
}

}  // namespace halvora::picture
