// The module's lookup: the working directory, beside the executable, then the installed data folder.
#include "show/module_lookup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "sound/sound.h"

#ifndef HALVORA_DATA_FROM_BIN
#define HALVORA_DATA_FROM_BIN "../share/halvora"  // the install's data folder, from its bin folder
#endif

namespace halvora::show {

namespace fs = std::filesystem;

namespace {

// True when `path` is a regular file (not a folder, not a device) that opens for reading. Nothing
// else is opened: a FIFO would block.
bool readableFile(const std::string& path) {
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

}  // namespace

ModuleLookup lookForModule(const std::string& name, const std::string& executable, const std::string& dataFromExecutable) {
    ModuleLookup result;
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    result.places.push_back(ec ? std::string(".") : cwd.lexically_normal().string());
    if (readableFile(name)) {
        result.path = name;
        return result;
    }
    if (executable.empty()) return result;
    const fs::path folder = fs::path(executable).parent_path();
    for (const fs::path& place : {folder.lexically_normal(), (folder / dataFromExecutable).lexically_normal()}) {
        std::string text = place.string();
        if (text.size() > 1 && text.back() == '/') text.pop_back();
        if (std::find(result.places.begin(), result.places.end(), text) != result.places.end()) continue;
        result.places.push_back(text);
        const std::string candidate = (fs::path(text) / name).string();
        if (readableFile(candidate)) {
            result.path = candidate;
            return result;
        }
    }
    return result;
}

std::string executablePath() {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && self.is_absolute()) return self.string();
#endif
    return {};
}

ModuleChoice chooseModule(const Options& options) {
    if (options.moduleGiven) return {options.modulePath, {}};
    const ModuleLookup found = lookForModule(options.modulePath, executablePath(), HALVORA_DATA_FROM_BIN);
    if (!found.path.empty()) return {found.path, {}};
    std::string failure = std::string(sound::errorText(sound::kErrorFileNotFound)) + ". Looked for " +
                          options.modulePath + " in ";
    for (size_t i = 0; i < found.places.size(); ++i) failure += (i > 0 ? ", " : "") + found.places[i];
    return {{}, failure};
}

}  // namespace halvora::show
