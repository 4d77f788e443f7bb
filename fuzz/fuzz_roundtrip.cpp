// Round trips through "Articles.txt": what a load of any bytes gives, saved and
// loaded again, is the same collection, and saving that again writes the same
// bytes. The input also serves as a collection of arbitrary fields, so that
// fields the plain format cannot carry (leading ";", Ctrl-Z, "\") come up often.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzFolder.h"
#include "unStore.h"

using namespace kz;

namespace {

// Saves Articles into an empty folder, loads them back and saves again.
void CheckRoundTrip(TFuzzFolder& Folder, const TArticles& Articles) {
    Folder.Clear();
    TArticleStore(Folder.Path()).SaveArticles(Articles);
    const std::string First = Folder.ReadArticles();

    TArticleStore Store(Folder.Path());
    TArticles Again;
    const TLoadResult Result = Store.LoadArticles(Again);
    if (!Result.Complete) FuzzFailure("a saved file did not load completely");
    if (Again != Articles) FuzzFailure("the loaded collection differs from the saved one");
    if (Store.SaveArticles(Again)) FuzzFailure("a save of an unchanged file made a backup");
    if (Folder.ReadArticles() != First) FuzzFailure("the second save wrote other bytes");
}

// The input split into fields at LF, without CR (no field holds a line end):
// each article takes a title, a reference and as many text lines as the
// reference is long, modulo 4.
TArticles ArticlesFromFields(std::string_view Input) {
    std::vector<std::string> Fields;
    std::string Field;
    for (char Byte : Input) {
        if (Byte == '\n') {
            Fields.push_back(std::move(Field));
            Field.clear();
        } else if (Byte != '\r') {
            Field += Byte;
        }
    }
    Fields.push_back(std::move(Field));

    TArticles Articles;
    for (std::size_t I = 0; I + 1 < Fields.size();) {
        TArticle& Article = Articles.emplace_back();
        Article.Title = Fields[I++];
        Article.Ref = Fields[I++];
        const std::size_t Lines = std::min(Article.Ref.size() % 4, Fields.size() - I);
        for (std::size_t L = 0; L < Lines; ++L) Article.Text.push_back(Fields[I++]);
    }
    return Articles;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    static TFuzzFolder Folder;
    const std::string_view Input(reinterpret_cast<const char*>(Data), Size);

    Folder.Reset(Data, Size);
    TArticles Loaded;
    bool Loads = true;
    try {
        TArticleStore Store(Folder.Path());
        Store.SetMemoryLimit(FuzzMemoryLimit / 4);
        Store.LoadArticles(Loaded);
    } catch (const EStoreError&) {
        Loads = false;  // a file that does not load has no collection to round-trip
    }
    if (Loads) CheckRoundTrip(Folder, Loaded);
    CheckRoundTrip(Folder, ArticlesFromFields(Input));
    return 0;
}
