// The sound layer's error codes (their texts for the user are in sound/texts.h).
#pragma once

namespace halvora::sound {

enum : int {
    kErrorNone = 0,
    kErrorBusy = 1,            // openOutput while already open
    kErrorUninitialized = 2,   // playback before openOutput
    kErrorInit = 3,
    kErrorFileNotFound = 9,
    kErrorFileFormat = 10,
    kErrorFileBad = 11,
    kErrorMemory = 12,
    kErrorInvalidParam = 14,
};

}  // namespace halvora::sound
