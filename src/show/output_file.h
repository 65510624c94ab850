// Output files of a run (captures, traces, shots, the contact sheet): each written to a temporary
// beside its target and renamed into place when complete, so that a target is either what a whole run
// made or what was there before. Checked before the first frame: a folder, a file we may not write,
// a FIFO, a socket or a device (other than /dev/null, which takes anything and keeps nothing) is
// refused with one line.
#pragma once
#include <string>

namespace halvora::show {

class OutputFile {
public:
    OutputFile() = default;
    explicit OutputFile(std::string target) : target_(std::move(target)) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    ~OutputFile() { discard(); }

    // Checks the target and makes its temporary (empty) beside it, named ".NAME.XXXXXX" + suffix.
    // False with `error` ("PATH: reason") when the target cannot be written.
    bool begin(std::string* error, const char* suffix = ".part");
    // Renames the temporary onto the target (an existing file's permissions kept). False with `error`.
    bool commit(std::string* error);
    // Removes the temporary, if any; the target is never touched.
    void discard();

    const std::string& target() const { return target_; }
    // Where the data goes: the temporary (or /dev/null itself).
    const std::string& path() const { return path_; }

private:
    friend bool makeTemporary(const std::string&, const char*, OutputFile*, std::string*);
    std::string target_;
    std::string realTarget_;  // the target with symbolic links resolved: what the rename replaces
    std::string path_;
    int slot_ = -1;
    bool temporary_ = false;
};

// A hidden temporary beside `target` that is not an output: removed by discard() or the destructor.
bool makeTemporary(const std::string& target, const char* suffix, OutputFile* out, std::string* error);

// "path: reason" from errno, for messages.
std::string systemError(const std::string& path, int error);

}  // namespace halvora::show
