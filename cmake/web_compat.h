// Standard library pieces the web build's older libc++ lacks, given the standard's meaning.
#pragma once
#ifdef __cplusplus
#include <memory>
#include <version>

#ifndef __cpp_lib_smart_ptr_for_overwrite
namespace std {
// Array form only: default-initialised elements (left unset for scalars).
template <class T>
    requires is_unbounded_array_v<T>
unique_ptr<T> make_unique_for_overwrite(size_t n) {
    return unique_ptr<T>(new remove_extent_t<T>[n]);
}
}  // namespace std
#endif
#endif
