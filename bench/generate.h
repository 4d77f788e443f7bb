// Realistic articles for the benchmarks, from a fixed seed so that every run
// measures the same files, in English with some Russian and symbols, in two
// shapes: long fields (titles of 40-120 bytes, references of 60-160 and 2-8
// text lines of 40-400 bytes, about 1.3 KB an article) and short ones (titles
// of about 55 bytes, references of about 50 and ten text lines of 78, about
// 940 bytes), whose many small strings cost a load the most per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "unStore.h"

namespace bench {

// A small deterministic generator (splitmix64).
class TRandom {
  public:
    std::uint64_t Next() {
        State_ += 0x9E3779B97F4A7C15ull;
        std::uint64_t Z = State_;
        Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
        Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
        return Z ^ (Z >> 31);
    }
    std::size_t Between(std::size_t Low, std::size_t High) {
        return Low + Next() % (High - Low + 1);
    }

  private:
    std::uint64_t State_ = 20240601;
};

inline const std::vector<std::string_view> Words = {
    "analysis", "of",           "the",         "structure", "model",  "data",       "results",
    "method",   "quantum",      "surface",     "thermal",   "growth", "protein",    "network",
    "and",      "in",           "with",        "a",         "for",    "dynamics",   "sample",
    "анализ",   "структуры",    "модели",      "данных",    "метод",  "результаты", "и",
    "в",        "исследование", "поверхности", "Ångström",  "µm",     "β-decay",    "naïve",
};

// Text of about Length bytes made of words; ends on a whole character.
inline std::string Sentence(TRandom& Random, std::size_t Length) {
    std::string Text;
    while (Text.size() < Length) {
        if (!Text.empty()) Text += ' ';
        Text += Words[Random.Next() % Words.size()];
    }
    std::size_t Cut = Length;
    while (Cut > 0 && (static_cast<unsigned char>(Text[Cut]) & 0xC0) == 0x80) --Cut;
    Text.resize(Cut);
    return Text;
}

inline kz::TArticle Article(TRandom& Random) {
    kz::TArticle Article;
    Article.Title = Sentence(Random, Random.Between(40, 120));
    Article.Ref = Sentence(Random, Random.Between(60, 160));
    Article.Text.resize(Random.Between(2, 8));
    for (std::string& Line : Article.Text) Line = Sentence(Random, Random.Between(40, 400));
    return Article;
}

inline kz::TArticle ShortArticle(TRandom& Random) {
    kz::TArticle Article;
    Article.Title = Sentence(Random, Random.Between(50, 60));
    Article.Ref = Sentence(Random, Random.Between(45, 55));
    Article.Text.resize(10);
    for (std::string& Line : Article.Text) Line = Sentence(Random, 78);
    return Article;
}

enum class TShape { Long, Short };

inline const char* ShapeName(TShape Shape) {
    return Shape == TShape::Long ? "long" : "short";
}

// Count articles of the given shape.
inline kz::TArticles Generate(std::size_t Count, TShape Shape = TShape::Long) {
    TRandom Random;
    kz::TArticles Articles;
    Articles.reserve(Count);
    for (std::size_t I = 0; I < Count; ++I)
        Articles.push_back(Shape == TShape::Long ? Article(Random) : ShortArticle(Random));
    return Articles;
}

// Writes a file of Count short articles to Path in the file's format a piece
// at a time, for collections larger than the memory the generator may take;
// each article's text lines Copies times over.
inline void WriteShortArticles(const std::string& Path, std::size_t Count, std::size_t Copies = 1) {
    std::FILE* File = std::fopen(Path.c_str(), "wb");
    if (!File) throw std::runtime_error("cannot write " + Path);
    TRandom Random;
    std::string Piece = ";Count\r\n" + std::to_string(Count) + "\r\n";
    const auto Line = [&](const std::string& Text) { Piece.append(Text).append("\r\n"); };
    for (std::size_t Index = 0; Index < Count; ++Index) {
        const kz::TArticle Article = ShortArticle(Random);
        Line(";Article " + std::to_string(Index));
        Line(Article.Title);
        Line(Article.Ref);
        Line(std::to_string(Article.Text.size() * Copies));
        for (std::size_t Copy = 0; Copy < Copies; ++Copy)
            for (const std::string& Text : Article.Text) Line(Text);
        if (Piece.size() >= (1 << 20) || Index + 1 == Count) {
            if (std::fwrite(Piece.data(), 1, Piece.size(), File) != Piece.size())
                throw std::runtime_error("cannot write " + Path);
            Piece.clear();
        }
    }
    if (std::fclose(File) != 0) throw std::runtime_error("cannot write " + Path);
}

}  // namespace bench
