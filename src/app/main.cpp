// halvora: the presentation's command line.
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "review/review.h"
#include "show/show.h"
#include "show/options.h"

int main(int argc, char** argv) {
    using namespace halvora::show;
    using namespace halvora::review;
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, &options, &error)) {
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
        return runPresentation(options);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "halvora: out of memory\n");
        return 1;
    }
}
