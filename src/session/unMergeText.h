// The words of a save that merged: the summary of what the merge kept, the
// box's text and the log's lines, from the merge's report (TMergeReport).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "unMerge.h"

namespace kz {

// Turns a title, as the file holds it, into the text to show.
using TTitleText = std::function<std::string(std::string_view)>;

// What the merge kept, in one sentence without the file's name, e.g. "2 articles
// were added by another program: "A", "B"; 1 article was changed in both: "Title"
// (this program's version is in its place, the other at the end)"; empty when
// there is nothing to name. Up to MaxTitles titles are named in each part.
std::string MergeSummary(const TMergeReport& Report, const TTitleText& Title = {},
                         std::size_t MaxTitles = 10);

// The box text after a save that merged: FileName was changed by another
// program, the changes were merged, and the version on disk was kept as Backup.
// When OursKept is not empty, the window's own version was kept there too,
// since the other program deleted articles (OursKeptText). ChangedAgain: the
// file changed once more after the merge read it, and Backup is that later
// version, which was not merged.
std::string MergeBoxText(const TMergeReport& Report, std::string_view FileName,
                         std::string_view Backup, const TTitleText& Title = {},
                         std::string_view OursKept = {}, bool ChangedAgain = false);

// The sentence that tells where the window's version went, with the articles
// the other program deleted: "This window's version, with the 2 articles
// deleted there, was kept as "…"".
std::string OursKeptText(const TMergeReport& Report, std::string_view OursKept);

// The log lines of a save that merged: the summary, then one line for each
// conflicting article and for each article the other program deleted, by title.
std::vector<std::string> MergeLogLines(const TMergeReport& Report, const TTitleText& Title = {});

}  // namespace kz
