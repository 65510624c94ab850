// The trace and the shots of a run, written beside their targets and put in place at its end.
#include "review/outputs.h"

#include <cerrno>
#include <cstring>

#include "picture/picture.h"
#include "show/stop.h"

namespace halvora::review {

using namespace show;

// One OutputFile per shot request, kept at the same index as options_.shots and shotTaken_.
ShowOutputs::ShowOutputs(const Options& options) : options_(options) {
    for (const ShotRequest& shot : options_.shots) shotFiles_.emplace_back(shot.path);
    shotTaken_.assign(shotFiles_.size(), false);
}

ShowOutputs::~ShowOutputs() {
    if (traceFile_) std::fclose(traceFile_);
}

// Only the first failure is printed. It returns false so callers can return its result directly.
bool ShowOutputs::traceFailed(int error) {
    if (ok_) std::fprintf(stderr, "halvora: cannot write the trace %s\n", systemError(options_.tracePath, error).c_str());
    ok_ = false;
    return false;
}

// The trace is begun and opened at its temporary path with a CSV header, then every shot file is
// begun. The first failure stops the sequence and clears ok_.
bool ShowOutputs::begin() {
    std::string error;
    if (!options_.tracePath.empty()) {
        trace_ = OutputFile(options_.tracePath);
        if (!trace_.begin(&error)) {
            std::fprintf(stderr, "halvora: cannot write the trace %s\n", error.c_str());
            return ok_ = false;
        }
        traceFile_ = std::fopen(trace_.path().c_str(), "w");
        if (!traceFile_) return traceFailed(errno);
        if (std::fputs("frame,order,row,time_ms,level,frame_ms,wall_ms\n", traceFile_) < 0) return traceFailed(errno);
    }
    for (OutputFile& file : shotFiles_) {
        if (!file.begin(&error)) {
            std::fprintf(stderr, "halvora: cannot write the shot %s\n", error.c_str());
            return ok_ = false;
        }
    }
    return true;
}

FrameObserver ShowOutputs::frameObserver(FrameObserver inner) {
    // Captures this, so the ShowOutputs must outlive the run that calls the observer.
    return [this, inner = std::move(inner)](const PresentedFrame& f) {
        frames_ = f.index + 1;
        const int32_t position = songPosition(f.clock);
        for (size_t i = 0; i < shotFiles_.size() && ok_; ++i) {
            const ShotRequest& shot = options_.shots[i];
            // A shot is taken at the first frame at or past its order:row. A point already passed
            // at the start is taken on the first frame, and each shot is taken only once.
            if (shotTaken_[i] || position < songPosition(shot.order, shot.row)) continue;
            shotTaken_[i] = true;
            std::string error;
            errno = 0;
            if (!picture::writePngXrgb(shotFiles_[i].path(), f.screen, f.width, f.height, f.width, &error)) {
                const int reason = errno != 0 ? errno : EIO;
                std::fprintf(stderr, "halvora: cannot write the shot %s\n", systemError(shot.path, reason).c_str());
                ok_ = false;
            }
        }
        // An empty inner observer means go on. A false from it, or any failed write, ends the run.
        const bool more = !inner || inner(f);
        return more && ok_;
    };
}

FrameEndObserver ShowOutputs::endObserver() {
    if (!traceFile_) return {};
    return [this](const FrameTiming& t) {
        // After a failure it keeps returning false, which ends the run.
        if (!ok_ || !traceFile_) return ok_;
        if (std::fprintf(traceFile_, "%lld,%d,%d,%d,%.9g,%.3f,%.3f\n", static_cast<long long>(t.index), t.clock.order,
                         t.clock.row, t.clock.time, static_cast<double>(t.clock.level), t.frameMilliseconds,
                         t.wallMilliseconds) < 0)
            return traceFailed(errno);
        return true;
    };
}

bool ShowOutputs::finish(bool stopped) {
    if (traceFile_) {
        // errno is saved after each call because fclose can overwrite it; a flush error is
        // reported in preference to a close error.
        const bool flushed = std::fflush(traceFile_) == 0;
        const int flushError = errno;
        const bool closed = std::fclose(traceFile_) == 0;
        const int closeError = errno;
        traceFile_ = nullptr;
        if (!flushed) traceFailed(flushError);
        else if (!closed) traceFailed(closeError);
    }
    for (size_t i = 0; i < shotFiles_.size(); ++i) {
        // Shots never reached are discarded. They count as a failure only when the run was not
        // stopped and nothing had failed before.
        if (shotTaken_[i]) continue;
        shotFiles_[i].discard();
        if (stopped || !ok_) continue;
        std::fprintf(stderr, "halvora: the show ended before %d:%d; %s was not written\n", options_.shots[i].order,
                     options_.shots[i].row, options_.shots[i].path.c_str());
        ok_ = false;
    }
    return ok_;
}

bool ShowOutputs::commit() {
    std::string error;
    // trace_ has a target only when begin was given a trace path.
    if (!trace_.target().empty() && !trace_.commit(&error)) {
        std::fprintf(stderr, "halvora: cannot write the trace %s\n", error.c_str());
        return ok_ = false;
    }
    for (size_t i = 0; i < shotFiles_.size(); ++i) {
        if (shotTaken_[i] && !shotFiles_[i].commit(&error)) {
            std::fprintf(stderr, "halvora: cannot write the shot %s\n", error.c_str());
            return ok_ = false;
        }
    }
    return true;
}

int runShow(const Options& options) {
    ShowOutputs outputs(options);
    if (!outputs.begin()) return 1;
    const int rc = runPresentation(options, outputs.frameObserver(), {}, outputs.endObserver());
    const bool stopped = stopSignal() != 0;
    // A show that never started (the display's failure path, a load error) keeps nothing.
    if ((rc != 0 && !stopped) || outputs.frames() == 0) return rc;
    // Finishing before committing, with the stop flag passed on, means a stopped show keeps what
    // it reached; rc carries the stop exit code.
    if (!outputs.finish(stopped) || !outputs.commit()) return 1;
    return rc;
}

}  // namespace halvora::review
