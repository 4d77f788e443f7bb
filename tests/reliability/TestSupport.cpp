/*
 * Gives the tests expected file contents made by the store's own writer, repeatable sample
 * articles, and a byte comparison whose failure message stays short for large files.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

using namespace kz;

testing::AssertionResult SameBytes(const std::optional<std::string>& Got,
                                   const std::optional<std::string>& Want) {
    auto Describe = [](const std::optional<std::string>& Bytes) {
        return Bytes ? std::to_string(Bytes->size()) + " bytes" : std::string("no file");
    };
    // Two absent files count as equal; an absent file and an empty one do not.
    if (Got == Want) return testing::AssertionSuccess();
    testing::AssertionResult Result = testing::AssertionFailure();
    Result << "got " << Describe(Got) << ", expected " << Describe(Want);
    if (Got && Want) {
        // Stops at the shorter end, so "ab" against "abc" reports offset 2.
        const auto Diff = std::mismatch(Got->begin(), Got->end(), Want->begin(), Want->end());
        Result << ", first difference at offset " << (Diff.first - Got->begin());
    }
    return Result;
}

std::string SavedBytes(const TArticles& Articles) {
    TTempFolder Folder;
    TArticleStore(Folder.Path()).SaveArticles(Articles);
    // Throws if the save left no file, so no test compares against nothing.
    return ReadBytes(Folder / ArticlesFileName).value();
}

TArticles MakeArticles(std::size_t Count) {
    TArticles Articles(Count);
    for (std::size_t I = 0; I < Count; ++I) {
        TArticle& A = Articles[I];
        A.Title = "Article " + std::to_string(I);
        // Article 5 gets "J. Test 35" and one line of text; article 0 has neither.
        A.Ref = I % 3 == 0 ? "" : "J. Test " + std::to_string(I * 7 % 101);
        for (std::size_t L = 0; L < I % 4; ++L)
            A.Text.push_back("Line " + std::to_string(L) + " of article " + std::to_string(I));
    }
    return Articles;
}
