// Shared pieces of the reliability tests: file comparisons, saved bytes and
// sample collections.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FaultOps.h"
#include "TestFiles.h"
#include "unStore.h"

namespace fs = std::filesystem;

// Compares file contents (nullopt: no such file) and, when they differ, tells
// the sizes and the first differing offset instead of printing megabytes.
testing::AssertionResult SameBytes(const std::optional<std::string>& Got,
                                   const std::optional<std::string>& Want);

// The bytes that a save of Articles writes, made with the store itself in a scratch folder.
std::string SavedBytes(const kz::TArticles& Articles);

// A collection of Count small articles with varied fields.
kz::TArticles MakeArticles(std::size_t Count);
