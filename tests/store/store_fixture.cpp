#include "store_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

void PrintField(std::string_view Field, std::ostream* Out) {
    constexpr std::size_t Shown = 40;
    *Out << '"';
    for (unsigned char Byte : Field.substr(0, Shown)) {
        if (Byte >= 0x20 && Byte < 0x7F && Byte != '"' && Byte != '\\')
            *Out << Byte;
        else
            *Out << "\\x"
                 << "0123456789abcdef"[Byte >> 4] << "0123456789abcdef"[Byte & 15];
    }
    *Out << '"';
    if (Field.size() > Shown) *Out << "...(" << Field.size() << " bytes)";
}

}  // namespace

void PrintTo(const TArticle& Article, std::ostream* Out) {
    *Out << "{";
    PrintField(Article.Title, Out);
    *Out << ", ";
    PrintField(Article.Ref, Out);
    *Out << ", {";
    for (std::size_t I = 0; I < Article.Text.size(); ++I) {
        if (I > 0) *Out << ", ";
        if (I == 8) {
            *Out << "... " << Article.Text.size() << " lines";
            break;
        }
        PrintField(Article.Text[I], Out);
    }
    *Out << "}}";
}

TArticle Art(std::string Title, std::string Ref, std::vector<std::string> Text) {
    return TArticle{std::move(Title), std::move(Ref), std::move(Text)};
}

std::string CrLfLines(const std::vector<std::string>& Lines) {
    std::string Bytes;
    for (const auto& Line : Lines) Bytes += Line + "\r\n";
    return Bytes;
}

void StoreFolder::SetUp() {
    std::string Template = (fs::temp_directory_path() / "kz_store_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(Template.data()), nullptr);
    Folder = Template;
}

void StoreFolder::TearDown() {
    std::error_code Ignored;
    // Tests may leave folders without write permission behind; give it back first.
    for (const auto& Entry : fs::recursive_directory_iterator(Folder, Ignored))
        if (Entry.is_directory(Ignored) && !Entry.is_symlink(Ignored))
            fs::permissions(Entry.path(), fs::perms::owner_all, fs::perm_options::add, Ignored);
    fs::remove_all(Folder, Ignored);
}

void StoreFolder::Put(std::string_view Name, std::string_view Bytes) const {
    std::ofstream Out(PathOf(Name), std::ios::binary | std::ios::trunc);
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    ASSERT_TRUE(Out.good()) << "cannot write " << PathOf(Name);
}

std::string StoreFolder::Get(std::string_view Name) const {
    std::ifstream In(PathOf(Name), std::ios::binary);
    std::ostringstream Bytes;
    Bytes << In.rdbuf();
    return Bytes.str();
}

std::vector<std::string> StoreFolder::NamesStartingWith(std::string_view Prefix) const {
    std::vector<std::string> Names;
    for (const auto& Entry : fs::directory_iterator(Folder)) {
        std::string Name = Entry.path().filename().string();
        if (Name.starts_with(Prefix)) Names.push_back(Name);
    }
    std::sort(Names.begin(), Names.end());
    return Names;
}

TLoadResult StoreFolder::LoadBytes(std::string_view Bytes, TArticles& Articles) const {
    Put(ArticlesFileName, Bytes);
    TArticleStore Store(Folder);
    return Store.LoadArticles(Articles);
}

std::string StoreFolder::SavedBytes(const TArticles& Articles) const {
    fs::remove(PathOf(ArticlesFileName));  // a fresh file: no backup of an earlier one
    TArticleStore Store(Folder);
    Store.SaveArticles(Articles);
    return Get(ArticlesFileName);
}
