// The texts the user sees from the sound layer's start-up: the message box captions, and the fixed
// text of each error code. They stand exactly as written here; the code around them speaks its own words.
#pragma once

namespace halvora::sound {

inline constexpr const char* kVersionErrorCaption = "fmod version error";
inline constexpr const char* kInitErrorCaption = "fmod init error";
inline constexpr const char* kLoadErrorCaption = "fmod load error";

// The text of an error code ("Unknown error" for codes it does not know).
const char* errorText(int code);

}  // namespace halvora::sound
