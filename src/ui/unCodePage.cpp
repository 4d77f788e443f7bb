#include "unCodePage.h"

#include <uchardet/uchardet.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using namespace kz;

namespace {

// A few thousand fields are plenty for the detector; a bounded sample keeps
// the decision quick for a collection of any size.
constexpr std::size_t SampleLimit = 64 * 1024;
// Below this many articles a thread costs more than it saves.
constexpr std::size_t ArticlesPerThread = 5000;
constexpr std::size_t MostThreads = 8;

// The length of the UTF-8 sequence that starts at At, 0 when none does
// (Unicode's table of well-formed byte sequences).
std::ptrdiff_t SequenceLength(const unsigned char* At, const unsigned char* End) {
    const unsigned char Lead = *At;
    std::ptrdiff_t Length = 0;
    unsigned char Low = 0x80, High = 0xBF;  // the range of the second byte
    if (Lead >= 0xC2 && Lead <= 0xDF) {
        Length = 2;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
        Length = 3;
        if (Lead == 0xE0) Low = 0xA0;   // no overlong forms
        if (Lead == 0xED) High = 0x9F;  // no surrogates
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
        Length = 4;
        if (Lead == 0xF0) Low = 0x90;
        if (Lead == 0xF4) High = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (End - At < Length || At[1] < Low || At[1] > High) return 0;
    for (std::ptrdiff_t I = 2; I < Length; ++I)
        if ((At[I] & 0xC0) != 0x80) return 0;
    return Length;
}

// The fields of a run of articles that are not UTF-8, joined by line ends,
// up to SampleLimit bytes.
struct TScan {
    std::string Sample;
    bool AllUtf8 = true;
};

void Take(const std::string& Field, TScan& Scan) {
    if (Scan.Sample.size() >= SampleLimit || IsUtf8(Field)) return;
    Scan.AllUtf8 = false;
    Scan.Sample.append(Field, 0, SampleLimit - Scan.Sample.size());
    Scan.Sample += '\n';
}

TScan ScanArticles(const TArticles& Articles, std::size_t From, std::size_t To) {
    TScan Scan;
    for (std::size_t I = From; I < To && Scan.Sample.size() < SampleLimit; ++I) {
        Take(Articles[I].Title, Scan);
        Take(Articles[I].Ref, Scan);
        for (const std::string& Line : Articles[I].Text) Take(Line, Scan);
    }
    return Scan;
}

// Scans the collection in parallel runs; the samples are joined in file order.
TScan ScanCollection(const TArticles& Articles) {
    const std::size_t Threads = std::clamp<std::size_t>(
        std::min<std::size_t>(std::thread::hardware_concurrency(),
                              Articles.size() / ArticlesPerThread),
        1, MostThreads);
    const std::size_t Run = (Articles.size() + Threads - 1) / Threads;
    std::vector<std::future<TScan>> Runs;
    for (std::size_t From = Run; From < Articles.size(); From += Run) {
        const std::size_t To = std::min(From + Run, Articles.size());
        Runs.push_back(std::async(std::launch::async | std::launch::deferred, ScanArticles,
                                  std::cref(Articles), From, To));
    }
    TScan All = ScanArticles(Articles, 0, std::min(Run, Articles.size()));
    for (std::future<TScan>& Part : Runs) {
        TScan Scan = Part.get();
        All.AllUtf8 = All.AllUtf8 && Scan.AllUtf8;
        All.Sample.append(Scan.Sample, 0, SampleLimit - std::min(SampleLimit, All.Sample.size()));
    }
    return All;
}

// Detector answers that cannot be the code page of lines of 8-bit text.
bool IsUsable(const std::string& Name) {
    return !Name.empty() && Name != "ASCII" && Name.rfind("UTF-", 0) != 0 &&
           Name.rfind("ISO-2022-", 0) != 0 && Name != "HZ-GB-2312";
}

}  // namespace

bool IsUtf8(std::string_view Bytes) {
    const auto* At = reinterpret_cast<const unsigned char*>(Bytes.data());
    const auto* const End = At + Bytes.size();
    while (At < End) {
        std::uint64_t Word = 0;  // most text is ASCII: eight bytes at a time
        if (End - At >= 8 && (std::memcpy(&Word, At, 8), (Word & 0x8080808080808080ull) == 0)) {
            At += 8;
        } else if (*At < 0x80) {
            ++At;
        } else if (End - At >= 2 && *At >= 0xC2 && *At <= 0xDF && (At[1] & 0xC0) == 0x80) {
            At += 2;  // Cyrillic, Greek and accented Latin letters: the common case first
        } else {
            const std::ptrdiff_t Length = SequenceLength(At, End);
            if (Length == 0) return false;
            At += Length;
        }
    }
    return true;
}

std::string GuessCodePage(std::string_view Sample) {
    const std::unique_ptr<uchardet, decltype(&uchardet_delete)> Detector(uchardet_new(),
                                                                        uchardet_delete);
    if (!Detector || uchardet_handle_data(Detector.get(), Sample.data(), Sample.size()) != 0)
        return std::string(FallbackCodePage);
    uchardet_data_end(Detector.get());
    const std::string Name = uchardet_get_charset(Detector.get());
    if (!IsUsable(Name)) return std::string(FallbackCodePage);
    // The files come from Windows desktops: where the detector names another
    // system's code page for the same letters, Windows' own is taken (its
    // superset of Latin-1; the Mac code pages share most of their letters).
    if (Name == "ISO-8859-1") return "windows-1252";
    if (Name == "MAC-CYRILLIC") return "windows-1251";
    if (Name == "MAC-CENTRALEUROPE") return "windows-1250";
    return Name;
}

TFirstLook FirstLook(const TArticles& Articles, std::size_t Count) {
    const TScan Scan = ScanArticles(Articles, 0, std::min(Count, Articles.size()));
    const bool Final = Count >= Articles.size() || Scan.Sample.size() >= SampleLimit;
    return {Scan.AllUtf8 ? std::string(Utf8Name) : GuessCodePage(Scan.Sample), Final};
}

std::string DetectCodePage(const TArticles& Articles) {
    const TScan Scan = ScanCollection(Articles);
    if (Scan.AllUtf8) return std::string(Utf8Name);
    return GuessCodePage(Scan.Sample);
}
