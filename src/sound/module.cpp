// The module on libopenmpt: probe, load, sliced rendering, the snapshot ring, instrument triggers.
#include "sound/module.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>
#include <new>
#include <string>

namespace halvora::sound {

namespace {

constexpr int kNoteFade = 253;  // 253 fade, 254 cut, 255 off: no trigger

// Runs `call`, which returns an error code, and turns anything thrown on the way (libopenmpt throws
// from every call that reads outside data) into one: out of memory, or a file that could not be read.
template <typename Call>
int guarded(Call&& call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return kErrorMemory;
    } catch (...) {
        return kErrorFileBad;
    }
}

// The pattern of `order` if it has `row`, else -1 (order-list markers, missing patterns).
int32_t patternAt(const openmpt::module& player, int32_t order, int32_t row) {
    const int32_t pattern = player.get_order_pattern(order);
    if (pattern < 0 || pattern >= player.get_num_patterns()) return -1;
    return row >= 0 && row < player.get_pattern_num_rows(pattern) ? pattern : -1;
}

// Reads `size` bytes from `fd` into `to`, past interrupted reads; false (errno set, 0 at an early
// end) when fewer came.
bool readAll(int fd, uint8_t* to, size_t size) {
    while (size > 0) {
        const ssize_t got = ::read(fd, to, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = 0;
            return false;
        }
        to += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// Reads a module file whole; returns the error code, with `reason` naming the file and why when it
// exists but cannot be read. Nothing but a regular file is opened (a FIFO would block, a device may
// never end); the size limit is checked and the header probed before the rest of the file is read.
int readModuleFile(const char* name, std::vector<uint8_t>& data, std::string& reason) {
    if (!name || !*name) return kErrorFileNotFound;
    const auto refuse = [&](const char* why) {
        reason = std::string(name) + ": " + why;
        return int{kErrorFileBad};
    };
    struct stat st {};
    if (::stat(name, &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? int{kErrorFileNotFound} : refuse(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return refuse("is a folder");
    if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? int{kErrorFileNotFound} : refuse(std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // What was opened is what counts (the name may have been replaced since it was looked at).
    if (::fstat(fd, &st) != 0) return refuse(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return refuse(S_ISDIR(st.st_mode) ? "is a folder" : "not a regular file");
    const uintmax_t size = static_cast<uintmax_t>(st.st_size);
    if (size > kModuleSizeLimit) {
        char text[96];
        std::snprintf(text, sizeof text, "%ju bytes, above the %ju MiB limit for a module file", size,
                      kModuleSizeLimit >> 20);
        return refuse(text);
    }
    // Appends the file's bytes up to `end`; false when the file ends (or fails) before.
    const auto readTo = [&](size_t end) {
        const size_t from = data.size();
        data.resize(end);
        if (readAll(fd, data.data() + from, end - from)) return true;
        refuse(errno != 0 ? std::strerror(errno) : "shorter than its size (it changed while it was read)");
        return false;
    };
    const size_t header = std::min(static_cast<size_t>(size), openmpt::probe_file_header_get_recommended_size());
    if (!readTo(header)) return kErrorFileBad;
    if (const int error = probeModuleHeader(data.data(), header, size); error != kErrorNone) return error;
    if (!readTo(static_cast<size_t>(size))) return kErrorFileBad;
    return kErrorNone;
}

}  // namespace

// Probes the recommended header size on its own; a module too short to tell from that is probed
// whole once all of it is there.
int probeModuleHeader(const uint8_t* data, size_t size, uint64_t total) {
    if (size == 0) return kErrorFileFormat;
    const size_t header = std::min(size, openmpt::probe_file_header_get_recommended_size());
    int probe = openmpt::probe_file_header(openmpt::probe_file_header_flags_default2, data, header);
    if (probe == openmpt::probe_file_header_result_wantmoredata && size == total)
        probe = openmpt::probe_file_header(openmpt::probe_file_header_flags_default2, data, size, total);
    return probe == openmpt::probe_file_header_result_failure ? kErrorFileFormat : kErrorNone;
}

Module::~Module() = default;

int Module::loadFile(const char* name, std::unique_ptr<Module>& out, std::string* reason) {
    out.reset();
    if (reason) reason->clear();
    std::unique_ptr<Module> m;
    std::string why;
    const int error = guarded([&] {
        std::vector<uint8_t> data;
        if (const int read = readModuleFile(name, data, why); read != kErrorNone) return read;
        m.reset(new Module());
        return m->open(data.data(), data.size());
    });
    if (error == kErrorNone) out = std::move(m);
    else if (reason) *reason = std::move(why);
    return error;
}

int Module::loadMemory(const void* data, size_t size, std::unique_ptr<Module>& out) {
    out.reset();
    if (!data && size != 0) return kErrorInvalidParam;
    std::unique_ptr<Module> m;
    const int error = guarded([&] {
        m.reset(new Module());
        return m->open(static_cast<const uint8_t*>(data), size);
    });
    if (error == kErrorNone) out = std::move(m);
    return error;
}

// An unknown format as the probe says, or (thrown) a bad file when the format that claims it fails.
int Module::open(const uint8_t* data, size_t size) {
    if (const int error = probeModuleHeader(data, size, size); error != kErrorNone) return error;
    player_ = std::make_unique<openmpt::module>(data, size, log_);
    player_->set_repeat_count(0);
    player_->ctl_set_integer("dither", 0);  // same input, same samples
    channels_ = player_->get_num_channels();
    orders_ = player_->get_num_orders();
    for (int32_t order = orders_ - 1; order >= 0 && playable_ == 0; --order)
        if (patternAt(*player_, order, 0) >= 0) playable_ = order + 1;
    endedOrder_ = std::max(kEndedOrderMin, orders_);
    lastInstrument_.assign(static_cast<size_t>(std::max(0, channels_)), 0);
    resetRing(player_->get_current_order(), player_->get_current_row());
    return kErrorNone;
}

int32_t Module::orderRows(int32_t order) const {
    if (order < 0 || order >= orders_) return 0;
    const int32_t pattern = patternAt(*player_, order, 0);
    return pattern < 0 ? 0 : player_->get_pattern_num_rows(pattern);
}

int Module::startAt(int32_t order, int32_t row) {
    return guarded([&] {
        // An order-list marker or a missing pattern starts at the next playable order, as
        // libopenmpt would play on from there, so that the first snapshot tells where it is.
        if (order >= 0 && order < playable_ && orderRows(order) == 0) {
            while (orderRows(order) == 0) ++order;
            row = 0;
        }
        player_->set_position_order_row(order, row);
        const int32_t at = player_->get_current_order();
        const int32_t atRow = player_->get_current_row();
        startFrames_ = std::llround(player_->get_position_seconds() * kSampleRate);
        rendered_ = 0;
        lastOrder_ = -1;
        lastRow_ = -1;
        ended_ = false;
        rememberInstruments(at, atRow);
        resetRing(at, atRow);
        return int{kErrorNone};
    });
}

// Note values are the IT note + 1 (0 empty, 253..255 fade/cut/off); a note without an instrument
// number plays the channel's last instrument.
void Module::triggerRow(int32_t order, int32_t row, std::vector<Trigger>* held) {
    const int32_t pattern = patternAt(*player_, order, row);
    if (pattern < 0) return;
    for (int32_t c = 0; c < channels_; ++c) {
        const int note = player_->get_pattern_row_channel_command(pattern, row, c, openmpt::module::command_note);
        const int instrument =
            player_->get_pattern_row_channel_command(pattern, row, c, openmpt::module::command_instrument);
        if (instrument != 0) lastInstrument_[c] = static_cast<uint8_t>(instrument);
        if (note == 0 || note >= kNoteFade) continue;
        const Trigger& trigger = triggers_[lastInstrument_[c]];
        if (!trigger.callback) continue;
        if (held) held->push_back(trigger);
        else trigger.fire();
    }
}

// Each channel's last instrument number on the way to the start position, in order-list order.
void Module::rememberInstruments(int32_t startOrder, int32_t startRow) {
    std::fill(lastInstrument_.begin(), lastInstrument_.end(), 0);
    for (int32_t order = 0; order <= startOrder; ++order) {
        const int32_t pattern = patternAt(*player_, order, 0);
        if (pattern < 0) continue;
        const int32_t rows = order < startOrder ? player_->get_pattern_num_rows(pattern) : startRow;
        for (int32_t row = 0; row < rows; ++row) {
            for (int32_t c = 0; c < channels_; ++c) {
                const int instrument =
                    player_->get_pattern_row_channel_command(pattern, row, c, openmpt::module::command_instrument);
                if (instrument != 0) lastInstrument_[c] = static_cast<uint8_t>(instrument);
            }
        }
    }
}

void Module::render(int16_t* out, int count, std::vector<Trigger>* held) {
    count = std::clamp(count, 0, kSliceFrames);
    const int volume = volume_.load(std::memory_order_relaxed);
    size_t got = 0;
    Snapshot s;
    bool entered = false;
    if (!ended_) {
        try {
            if (volume != appliedVolume_ && volume > 0) {
                player_->set_render_param(openmpt::module::RENDER_MASTERGAIN_MILLIBEL,
                                          static_cast<int32_t>(std::lround(2000.0 * std::log10(volume / 255.0))));
                appliedVolume_ = volume;
            }
            got = player_->read_interleaved_stereo(kSampleRate, static_cast<size_t>(count), out);
            s.order = player_->get_current_order();
            s.row = player_->get_current_row();
            const bool wrapped = s.order == 0 && s.row == 0 && lastOrder_ >= 0 && (lastOrder_ != 0 || lastRow_ != 0);
            ended_ = got == 0 || wrapped;
            entered = !ended_ && (s.order != lastOrder_ || s.row != lastRow_);
            for (int c = 0; !ended_ && c < std::min(kLevelChannels, channels_); ++c) {
                const double level = player_->get_current_channel_vu_mono(c) / std::sqrt(2.0);
                s.levels[c] = static_cast<float>(std::clamp(level, 0.0, 1.0));
            }
        } catch (...) {
            ended_ = true;
            got = 0;
            entered = false;
        }
    }
    std::fill(out + 2 * (volume == 0 ? 0 : got), out + 2 * static_cast<size_t>(count), int16_t{0});
    rendered_ += count;
    s.frames = rendered_;
    if (ended_) s = Snapshot{rendered_, endedOrder_, 0, {}, true};
    publish(s);
    if (entered) {
        lastOrder_ = s.order;
        lastRow_ = s.row;
        try {
            triggerRow(s.order, s.row, held);
        } catch (...) {
            ended_ = true;
        }
    }
}

}  // namespace halvora::sound
