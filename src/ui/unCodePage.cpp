#include "unCodePage.h"

#include <uchardet/uchardet.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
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

// ICU takes lengths of 32 bits: a longer field is checked in parts cut
// before a byte that starts a character.
constexpr std::size_t PartLimit = std::size_t{1} << 30;

std::size_t PartEnd(std::string_view Bytes) {
    if (Bytes.size() <= PartLimit) return Bytes.size();
    std::size_t End = PartLimit;
    while (End > PartLimit - 4 && (static_cast<unsigned char>(Bytes[End]) & 0xC0) == 0x80) --End;
    return End;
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
    const std::size_t Threads =
        std::clamp<std::size_t>(std::min<std::size_t>(std::thread::hardware_concurrency(),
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
    while (!Bytes.empty()) {
        const std::size_t End = PartEnd(Bytes);
        // A conversion that only measures (no room given) stops at the first
        // ill-formed sequence.
        UErrorCode Error = U_ZERO_ERROR;
        std::int32_t Length = 0;
        u_strFromUTF8(nullptr, 0, &Length, Bytes.data(), static_cast<std::int32_t>(End), &Error);
        if (Error != U_BUFFER_OVERFLOW_ERROR && Error != U_STRING_NOT_TERMINATED_WARNING &&
            U_FAILURE(Error))
            return false;
        Bytes.remove_prefix(End);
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
