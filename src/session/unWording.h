// How counts and names are worded in log lines and messages: the one rule for
// quoting a name, which every sentence naming a file or a title follows.
#pragma once

#include <cstddef>
#include <filesystem>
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

// A name as a sentence quotes it: "Articles.txt".
inline std::string Quoted(std::string_view Name) {
    return "\"" + std::string(Name) + "\"";
}

// A file by its name alone, quoted: "Articles.txt" for /home/u/Articles.txt.
inline std::string QuotedName(const std::filesystem::path& Path) {
    return Quoted(Path.filename().string());
}

}  // namespace kz
