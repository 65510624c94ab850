// halvora: the presentation's command line.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "review/outputs.h"
#include "review/review.h"
#include "show/stop.h"
#include "show/show.h"
#include "show/options.h"

namespace {

// A closed standard stream is opened on /dev/null, so that no file this run opens takes its number
// (an error message would land in it).
void openStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) close(opened);
        }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace halvora::show;
    using namespace halvora::review;
    openStandardStreams();
    installStopHandlers();
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, &options, &error) || !checkEnvironment(std::getenv("HALVORA_THREADS"), &error)) {
        std::fprintf(stderr, "halvora: %s\nTry 'halvora --help' for more information.\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("halvora %s\n", HALVORA_VERSION);
        return 0;
    }
    try {
        if (!options.capturePath.empty()) return runCapture(options);
        if (!options.contactSheetPath.empty()) return runContactSheet(options);
        if (options.bench) return runBench(options);
        return runShow(options);
    } catch (const std::bad_alloc&) {
        // Every output's temporary is gone with the objects that made it.
        std::fprintf(stderr, "halvora: out of memory\n");
        return 1;
    }
}
