// The outputs every kind of run may make besides its own: the per-frame trace (--trace) and the
// frames saved at positions (--shot). Each is written to a temporary beside its target and put in
// place only when the run succeeds, or when a stop signal ended it (the lines and frames made so far).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "show/options.h"
#include "show/output_file.h"
#include "show/show.h"

namespace halvora::review {

class ShowOutputs {
public:
    explicit ShowOutputs(const show::Options& options);
    ~ShowOutputs();
    ShowOutputs(const ShowOutputs&) = delete;
    ShowOutputs& operator=(const ShowOutputs&) = delete;

    // Before the first frame: every target checked and its temporary made. False after one line.
    bool begin();
    // Takes the shots a frame reaches, then asks `inner` (if any).
    show::FrameObserver frameObserver(show::FrameObserver inner = {});
    // Writes the trace line of a presented frame.
    show::FrameEndObserver endObserver();
    // After the show: the trace closed; shots not reached are reported unless the run was stopped.
    // False (one line each) when anything failed.
    bool finish(bool stopped);
    // Puts every output in place; false after one line.
    bool commit();
    // True once a write failed (the run ends, and is a failure).
    bool failed() const { return !ok_; }
    // Frames the show presented (0 when it never started).
    int64_t frames() const { return frames_; }

private:
    bool traceFailed(int error);
    show::Options options_;
    show::OutputFile trace_;
    std::FILE* traceFile_ = nullptr;
    std::vector<show::OutputFile> shotFiles_;
    std::vector<bool> shotTaken_;
    bool ok_ = true;
    int64_t frames_ = 0;
};

// The show in a window (or headless, as the options say) with its trace and shots. Returns the exit code.
int runShow(const show::Options& options);

}  // namespace halvora::review
