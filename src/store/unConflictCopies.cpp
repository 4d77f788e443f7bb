#include "unConflictCopies.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
// GCC 12 warns of std::function members its own regex automaton leaves
// unset, in builds with the sanitizers; the warning is about the library.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "unDurable.h"
#include "unErrors.h"
#include "unFile.h"
#include "unJournal.h"
#include "unOwnFile.h"

namespace fs = std::filesystem;

namespace kz {

namespace {

// What each sync tool puts between "Articles" and ".txt" when it keeps the
// version of one machine beside the other's. A copy of a copy carries two.
//
// syncthing: "Articles.sync-conflict-20270103-070038-N3BTIEB.txt", the date,
// the time and the short ID of the device that changed it (seven base-32
// letters and digits); versions before that name no device.
constexpr const char* Syncthing = R"(\.sync-conflict-\d{8}-\d{6}(?:-[A-Z0-9]{7})?)";
// unison, with copyonconflict: "Articles (conflict on 2027-01-03).txt", a
// number when the name is taken ("(conflict #1 on 2027-01-03)"), since 2019
// with underscores ("(conflict_on_2027-01-03)"), "_was_deleted" at the end for
// the version one side deleted, and "(copy: conflict on …)" before 2015.
constexpr const char* Unison =
    R"( \((?:copy: )?conflict(?: #\d+)?(?: on |_on_)\d{4}-\d{2}-\d{2}(?:_was_deleted)?\))";
// Dropbox: "Articles (Name's conflicted copy 2027-01-03).txt", the user or
// the computer, a number when there are several that day ("… 2027-01-03
// (1))"); older clients gave no date.
constexpr const char* Dropbox =
    "(?: \\([^()/]+(?:'|\xE2\x80\x99)s conflicted copy(?: \\d{4}-\\d{2}-\\d{2}(?: "
    "\\(\\d+\\))?)?\\))";
// Nextcloud (and ownCloud): "Articles (conflicted copy 2027-01-03 070038).txt",
// the user's name before the date when the server gives one; clients before
// 2.5 wrote "Articles_conflict-20270103-070038.txt".
constexpr const char* Nextcloud =
    R"( \(conflicted copy (?:[^()/]+ )?\d{4}-\d{2}-\d{2} \d{6}\)|_conflict-\d{8}-\d{6})";

const std::regex& ConflictCopyPattern() {
    static const std::regex Pattern("Articles(?:" + std::string(Syncthing) + "|" + Unison + "|" +
                                    Dropbox + "|" + Nextcloud + ")+\\.txt");
    return Pattern;
}

// Reads the conflict copy at Path into Copy as a load reads "Articles.txt";
// why it is not a whole collection, or None. The one place a copy another
// program wrote is opened: a link is not followed, and only a regular file
// is read. Raises EStoreError.
TNotTaken ReadConflictCopy(const TArticleStore& Store, const fs::path& Path, TCollection& Copy) {
    // A copy in a folder other users may write is read only when it is this
    // user's own regular file, as every file beside the articles is.
    TFile Source(Store.Ops(), Path);
    const TOwnFile Own = OpenOwnFile(Source);
    if (Own.Kind == TOwnFile::TKind::Absent) RaiseErrno(ENOENT, Path);
    if (Own.Kind == TOwnFile::TKind::Refused) return TNotTaken(Own.Refusal);
    const struct stat& Info = Own.Info;
    // Its comment-free lines are held in memory while it is read, beside the
    // collection: a copy past the load's memory budget is not read at all.
    const TReadOptions Options = Store.ReadingOptions();
    const auto Size = static_cast<std::uint64_t>(Info.st_size);
    if (Size > Options.MemoryLimit / 2) throw EOutOfMemory();
    if (std::optional<TNotWhole> Why =
            WhyNotWholeFile(Source, Size, ReadArticles(Source, Source, Size, Copy, Options)))
        return TNotTaken(std::move(*Why));
    return {};
}

}  // namespace

bool IsConflictCopyName(std::string_view Name) {
    return Name.starts_with("Articles") && Name.ends_with(".txt") &&
           std::regex_match(Name.begin(), Name.end(), ConflictCopyPattern());
}

std::vector<fs::path> ConflictCopyPaths(const TArticleStore& Store) {
    const fs::path Folder = Store.ArticlesPath().parent_path();
    std::vector<std::string> Names;
    const fs::path Listed = Folder.empty() ? "." : Folder;
    if (Store.Ops().ListFolder(Listed.c_str(), Names) != 0) RaiseErrno(errno, Listed);
    std::erase_if(Names, [](const std::string& Name) { return !IsConflictCopyName(Name); });
    std::sort(Names.begin(), Names.end());
    std::vector<fs::path> Paths;
    for (const std::string& Name : Names) Paths.push_back(Folder / Name);
    return Paths;
}

std::vector<TConflictCopy> MergeConflictCopies(
    const TArticleStore& Store, TCollection& Articles,
    const std::function<bool(const std::vector<TStoredChange>&)>& Keep) {
    std::vector<TConflictCopy> Copies;
    for (const fs::path& Path : ConflictCopyPaths(Store)) {
        TConflictCopy& Copy = Copies.emplace_back();
        Copy.Path = Path;
        TCollection Read;
        try {
            Copy.Problem = ReadConflictCopy(Store, Copy.Path, Read);
        } catch (const EStoreError& Error) {
            Copy.Kind = TConflictCopy::TKind::Unreadable;
            Copy.Problem = TNotTaken(TNotTaken::TKind::Error, Error.what());
            continue;
        }
        if (Copy.Problem) {
            Copy.Kind = TConflictCopy::TKind::NotWhole;
            continue;
        }
        Copy.FirstAdded = Articles.size();
        const std::vector<std::size_t> Added = AppendMissing(
            Articles, Read.size(), [&](std::size_t At) { return Read.View(At); },
            Copy.AlreadyPresent);
        Copy.Added = Added.size();
        std::vector<TStoredChange> Appends;
        Appends.reserve(Added.size());
        for (std::size_t At = Copy.FirstAdded; At < Articles.size(); ++At)
            Appends.push_back({false, At, Articles.Article(At)});
        // Moved away only once what it added is safe elsewhere: until then
        // the next start reads it again, and adds only what the file lacks.
        if (!Appends.empty() && !Keep(Appends)) continue;
        try {
            Copy.KeptAs = Store.MoveToBackup(Copy.Path);
        } catch (const EStoreError& Error) {
            Copy.KeepProblem = Error.what();
        }
    }
    return Copies;
}

}  // namespace kz
