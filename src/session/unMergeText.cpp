#include "unMergeText.h"

#include "unWording.h"

namespace kz {

namespace {

// "1 article", "2 articles".
std::string Count(std::size_t N) {
    return CountOf(N, "article", "articles");
}

// Up to Max titles of List in quotes, and how many more there are.
std::string Titles(const std::vector<std::string>& List, const TTitleText& Title, std::size_t Max) {
    std::string Text;
    for (std::size_t At = 0; At < List.size() && At < Max; ++At)
        Text += (At ? ", " : "") + Quoted(Title ? Title(List[At]) : List[At]);
    if (List.size() > Max) Text += " and " + std::to_string(List.size() - Max) + " more";
    return Text;
}

}  // namespace

std::string MergeSummary(const TMergeReport& Report, const TTitleText& Title,
                         std::size_t MaxTitles) {
    std::vector<std::string> Parts;
    const auto ByThem = [&](const std::vector<std::string>& List, const char* What) {
        if (const std::size_t N = List.size())
            Parts.push_back(Count(N) + " " + WasOrWere(N) + " " + What +
                            " by another program: " + Titles(List, Title, MaxTitles));
    };
    ByThem(Report.TheirsAdded, "added");
    ByThem(Report.TheirsEdited, "edited");
    ByThem(Report.TheirsDeleted, "deleted");
    if (const std::size_t N = Report.Conflicts.size())
        Parts.push_back(Count(N) + " " + WasOrWere(N) +
                        " changed in both: " + Titles(Report.Conflicts, Title, MaxTitles) +
                        " (this program's version is in its place, the other at the end)");
    if (const std::size_t N = Report.OursKeptDeleted.size())
        Parts.push_back(Count(N) + " deleted by another program " + WasOrWere(N) +
                        " kept, since this one changed " + (N == 1 ? "it: " : "them: ") +
                        Titles(Report.OursKeptDeleted, Title, MaxTitles));
    if (const std::size_t N = Report.DuplicatesDropped.size())
        Parts.push_back(Count(N) + " added here " + WasOrWere(N) +
                        " already added by another program and " + (N == 1 ? "is" : "are") +
                        " in the file once");
    std::string Text;
    for (const std::string& Part : Parts) Text += (Text.empty() ? "" : "; ") + Part;
    return Text;
}

std::string MergeBoxText(const TMergeReport& Report, std::string_view FileName,
                         std::string_view Backup, const TTitleText& Title,
                         std::string_view OursKept, bool ChangedAgain) {
    std::string Text = Quoted(FileName) +
                       " was changed by another program while this one was open; the changes "
                       "were merged";
    if (const std::string Summary = MergeSummary(Report, Title); !Summary.empty())
        Text += ": " + Summary;
    Text += ChangedAgain ? ". It was changed again while this one saved; that version was not "
                           "merged and was kept as " +
                               Quoted(Backup)
                         : ". That version was kept as " + Quoted(Backup);
    if (!OursKept.empty()) Text += ". " + OursKeptText(Report, OursKept);
    return Text;
}

std::string OursKeptText(const TMergeReport& Report, std::string_view OursKept) {
    const std::size_t N = Report.TheirsDeleted.size();
    return "This window's version, with the " + (N == 1 ? std::string("article") : Count(N)) +
           " deleted there, was kept as " + Quoted(OursKept);
}

std::vector<std::string> MergeLogLines(const TMergeReport& Report, const TTitleText& Title) {
    if (Report.NoChange) return {};
    const std::string Summary = MergeSummary(Report, Title);
    std::vector<std::string> Lines = {"Save - merged with the file on disk" +
                                      (Summary.empty() ? std::string() : ": " + Summary)};
    for (const std::string& Conflict : Report.Conflicts)
        Lines.push_back("Save - changed in both, both versions kept: " +
                        Quoted(Title ? Title(Conflict) : Conflict));
    // The log is where a long list of deletions can be read in full.
    for (const std::string& Deleted : Report.TheirsDeleted)
        Lines.push_back("Save - deleted by another program: " +
                        Quoted(Title ? Title(Deleted) : Deleted));
    return Lines;
}

}  // namespace kz
