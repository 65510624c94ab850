// Where the show's module file is found when the command line names none.
#pragma once
#include <string>
#include <vector>

#include "show/options.h"

namespace halvora::show {

struct ModuleLookup {
    std::string path;                 // the module file to load; empty when none was found
    std::vector<std::string> places;  // the folders looked in, in order, each once
};

// Looks for the file `name` in the working directory, then in the folder of `executable`, then in
// `dataFromExecutable` relative to that folder. The first readable regular file wins; one in the
// working directory is returned as `name` itself. An empty `executable` leaves out the last two places.
ModuleLookup lookForModule(const std::string& name, const std::string& executable, const std::string& dataFromExecutable);

// The running program's own file (from /proc/self/exe), or empty where it cannot be told.
std::string executablePath();

// The module the show loads: --module's path as given, else the lookup above for the default name
// from this executable. On failure `path` is empty and `failure` is the one-line message text.
struct ModuleChoice {
    std::string path;
    std::string failure;
};
ModuleChoice chooseModule(const Options& options);

}  // namespace halvora::show
