#include "RealText.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

using namespace kz;

namespace {

namespace fs = std::filesystem;

std::string Trimmed(const std::string& Line) {
    const auto Space = [](char Char) { return Char == ' ' || Char == '\t' || Char == '\r'; };
    const auto First = std::find_if_not(Line.begin(), Line.end(), Space);
    const auto Last = std::find_if_not(Line.rbegin(), Line.rend(), Space).base();
    return First < Last ? std::string(First, Last) : std::string();
}

// The regular files of Folder, sorted, that pass Take.
template <typename TTake>
std::vector<fs::path> FilesIn(const fs::path& Folder, TTake Take) {
    std::vector<fs::path> Files;
    std::error_code Error;
    for (const fs::directory_entry& Entry : fs::directory_iterator(Folder, Error))
        if (Entry.is_regular_file() && !Entry.is_symlink() && Take(Entry.path()))
            Files.push_back(Entry.path());
    std::sort(Files.begin(), Files.end());
    return Files;
}

std::vector<std::string> LinesOf(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::vector<std::string> Lines;
    for (std::string Line; std::getline(In, Line);) Lines.push_back(Line);
    return Lines;
}

// One article of a fortune's lines: the first line is the title, a line
// "-- Name" the reference, the others the text.
void AddFortune(const std::vector<std::string>& Lines, TArticles& Articles) {
    TArticle Article;
    for (const std::string& Raw : Lines) {
        const std::string Line = Trimmed(Raw);
        if (Line.empty()) continue;
        if (Article.Title.empty())
            Article.Title = Line;
        else if (Line.rfind("--", 0) == 0 && Article.Ref.empty())
            Article.Ref = Trimmed(Line.substr(2));
        else
            Article.Text.push_back(Line);
    }
    if (!Article.Title.empty()) Articles.push_back(std::move(Article));
}

TArticles Fortunes(const fs::path& Folder) {
    TArticles Articles;
    const auto Take = [](const fs::path& Path) {
        return Path.extension() != ".dat" && Path.extension() != ".u8" &&
               Path.filename() != "asciiart";
    };
    for (const fs::path& File : FilesIn(Folder, Take)) {
        std::vector<std::string> Fortune;
        for (const std::string& Line : LinesOf(File)) {
            if (Trimmed(Line) == "%") {
                AddFortune(Fortune, Articles);
                Fortune.clear();
            } else {
                Fortune.push_back(Line);
            }
        }
        AddFortune(Fortune, Articles);
    }
    return Articles;
}

// The text of an HTML page without its markup: one line per line of the
// source, the few entities the manual uses decoded.
std::vector<std::string> HtmlText(const fs::path& Path) {
    static const std::map<std::string, std::string> Entities = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"nbsp", " "}, {"apos", "'"}};
    std::vector<std::string> Lines;
    bool InTag = false;
    for (const std::string& Source : LinesOf(Path)) {
        std::string Line;
        for (std::size_t I = 0; I < Source.size(); ++I) {
            const char Char = Source[I];
            if (InTag) {
                InTag = Char != '>';
            } else if (Char == '<') {
                InTag = true;
            } else if (Char == '&') {
                const std::size_t End = Source.find(';', I);
                const auto Known = End == std::string::npos
                                       ? Entities.end()
                                       : Entities.find(Source.substr(I + 1, End - I - 1));
                if (Known == Entities.end()) {
                    Line += Char;
                } else {
                    Line += Known->second;
                    I = End;
                }
            } else {
                Line += Char;
            }
        }
        Line = Trimmed(Line);
        if (std::any_of(Line.begin(), Line.end(),
                        [](char C) { return std::isalpha(static_cast<unsigned char>(C)) != 0; }))
            Lines.push_back(Line);
    }
    return Lines;
}

// Articles of four lines of the manual's prose each.
TArticles Manual(const fs::path& Folder) {
    TArticles Articles;
    const auto Take = [](const fs::path& Path) { return Path.extension() == ".html"; };
    std::vector<std::string> Lines;
    for (const fs::path& File : FilesIn(Folder, Take)) {
        const std::vector<std::string> Text = HtmlText(File);
        Lines.insert(Lines.end(), Text.begin(), Text.end());
    }
    for (std::size_t I = 0; I + 4 <= Lines.size(); I += 4)
        Articles.push_back({Lines[I], Lines[I + 1], {Lines[I + 2], Lines[I + 3]}});
    return Articles;
}

bool Holds(const TArticle& Article, const std::vector<const char*>& CodePages) {
    try {
        for (const char* Page : CodePages) Encoded(TArticles{Article}, Page);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

TArticles Holdable(const TArticles& Articles, const std::vector<const char*>& CodePages) {
    TArticles Result;
    std::copy_if(Articles.begin(), Articles.end(), std::back_inserter(Result),
                 [&](const TArticle& Article) { return Holds(Article, CodePages); });
    return Result;
}

}  // namespace

const char* RealTextPackage(TLanguage Language) {
    switch (Language) {
        case TLanguage::Russian:
            return "fortunes-ru";
        case TLanguage::German:
            return "fortunes-de";
        case TLanguage::French:
            break;
    }
    return "maint-guide-fr";
}

const TArticles& RealArticles(TLanguage Language) {
    static const TArticles Russian =
        Holdable(Fortunes("/usr/share/games/fortunes/ru"), {"WINDOWS-1251", "KOI8-R", "CP866"});
    static const TArticles German =
        Holdable(Fortunes("/usr/share/games/fortunes/de"), {"WINDOWS-1252"});
    static const TArticles French =
        Holdable(Manual("/usr/share/doc/maint-guide-fr/html"), {"WINDOWS-1252"});
    switch (Language) {
        case TLanguage::Russian:
            return Russian;
        case TLanguage::German:
            return German;
        case TLanguage::French:
            break;
    }
    return French;
}
