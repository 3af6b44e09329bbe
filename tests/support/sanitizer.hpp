// What the sanitized build (TAVRICK_SANITIZE) changes for the tests: no
// address-space limit (the sanitizer's shadow memory needs the room), and one
// warning line on standard error for each allocation the heap refuses, even
// when it returns a null pointer as asked.
#pragma once

#include <string>

namespace tavrick::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool address_sanitizer = true;
#else
inline constexpr bool address_sanitizer = false;
#endif
#else
inline constexpr bool address_sanitizer = false;
#endif

// Standard error of a run in which the program itself writes nothing: empty,
// or in the sanitized build only the sanitizer's refused-allocation warnings.
inline constexpr const char* silent_stderr_regex =
    address_sanitizer ? "^(==[0-9]+==WARNING: AddressSanitizer failed to allocate [^\n]*\n)*$" : "^$";

// Standard error without the sanitizer's refused-allocation warnings.
inline std::string without_allocation_warnings(const std::string& err) {
    if (!address_sanitizer) return err;
    std::string kept;
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        end = end == std::string::npos ? err.size() : end + 1;
        const std::string line = err.substr(start, end - start);
        if (!(line.rfind("==", 0) == 0 && line.find("==WARNING: AddressSanitizer failed to allocate") != std::string::npos))
            kept += line;
        start = end;
    }
    return kept;
}

}  // namespace tavrick::testing
