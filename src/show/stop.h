// Stop requests in one place: SIGINT, SIGTERM, SIGHUP and SIGQUIT end a run alike, with exit code
// 128 + the signal number (130, 143, 129, 131). While the frames run (a "graceful" phase) a signal is
// only recorded and the frame loop ends after the frame in hand; in any other phase (start-up, the
// chooser, a message box, shutdown) it removes the temporaries this run made and exits at once.
// A second signal during a graceful phase exits at once as well. SIGPIPE and SIGXFSZ are ignored, so
// that a reader that went away and a file size limit are write errors, reported as such.
// Memory exhaustion on any thread: one line, the temporaries removed, exit code 1.
#pragma once

namespace halvora::show {

// Installs the handlers (once, before anything else runs).
void installStopHandlers();

// The first stop signal received, or 0.
int stopSignal();

// The exit code of a run a stop signal ended: 128 + the signal.
int stopExitCode(int signal);

// Graceful phases record signals; other phases act on them at once.
void setStopGraceful(bool graceful);

// Temporary files removed when a signal or memory exhaustion ends the process at once. A slot number
// or -1 when every slot is in use (the file is then left to the normal clean-up only).
int registerTemporary(const char* path);
void forgetTemporary(int slot);

// Removes every registered temporary (async-signal-safe).
void removeTemporaries();

// Records a stop request as a signal would (for tests).
void requestStop(int signal);

}  // namespace halvora::show
