// A temporary folder per test with helpers that write, read and load the article file.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "TestFiles.h"
#include "unStore.h"

namespace fs = std::filesystem;

// An article from its three fields.
kz::TArticle Art(std::string Title, std::string Ref, std::vector<std::string> Text = {});

class StoreFolder : public testing::Test {
  protected:
    fs::path PathOf(std::string_view Name) const { return Folder / Name; }
    void Put(std::string_view Name, std::string_view Bytes) const;
    std::string Get(std::string_view Name) const;
    // Names in the folder that start with Prefix, sorted.
    std::vector<std::string> NamesStartingWith(std::string_view Prefix) const;

    // Writes Bytes as "Articles.txt" and loads it with a fresh store.
    kz::TLoadResult LoadBytes(std::string_view Bytes, kz::TArticles& Articles) const;
    // Saves Articles as a new file with a fresh store and returns the bytes of "Articles.txt".
    std::string SavedBytes(const kz::TArticles& Articles) const;

  private:
    TTempFolder Temp_{"kz_store_test"};

  protected:
    const fs::path Folder = Temp_.Path();
};
