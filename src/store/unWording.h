// How counts are worded in log lines and messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kz {

// N and the noun for its number: "1 article", "2 articles".
inline std::string CountOf(std::size_t N, std::string_view One, std::string_view Many) {
    return std::to_string(N) + " " + std::string(N == 1 ? One : Many);
}

// The verb after a count of N: "was" or "were".
inline const char* WasOrWere(std::size_t N) {
    return N == 1 ? "was" : "were";
}

}  // namespace kz
