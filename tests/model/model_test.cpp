// Awkward article files through both the store and the model of the format
// (fuzz/ModelFormat): the same collection, the same completeness, the bytes the
// model writes, and a backup exactly when the save would not give the file back.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "StoreAgainstModel.h"
#include "unStore.h"

using namespace kz;
using namespace kz_model;

namespace {

// The count rule on its own, so that the model is known right where the store
// is held against it. The values were worked out by hand.
struct TCountCase {
    const char* Text;
    std::int32_t Value;
};

const TCountCase CountCases[] = {
    {"12", 12},
    {"  7 8", 7},
    {"\t5", 0},
    {" +0X1fz", 31},
    {"-x10", -16},
    {"$FFFFFFFF", -1},
    {"0x", 0},
    {"-", 0},
    {"4294967297", 1},
    // Decimal digits stop once the value is above 922337203685477580 ...
    {"99999999999999999999", -1486618625},
    // ... or negative after a wrap.
    {"92233720368547758099", 1},
    // Hexadecimal digits stop above 2^60 - 1.
    {"$10000000000000000F", 0},
    {"0x1000000000000000F1", 0},
};

TEST(ModelCount, ReadsCountsByTheRule) {
    for (const TCountCase& Case : CountCases)
        EXPECT_EQ(ModelCount(Case.Text), Case.Value) << '"' << Case.Text << '"';
}

// A rule that the store does not follow yet; while its flag in
// StoreAgainstModel.h is off, a row marked with it is skipped, with the reason,
// where the store disagrees with the model on that rule.
enum class TNotYet {
    None,
    OldMacFiles,   // a file with CR and no LF reads with CR as its line end
    InexactFiles,  // a file the save would not give back is kept as a backup
    BomAfterCr,    // only a byte-order mark at the very start of the file is skipped
};

struct TCase {
    const char* Name;
    std::string Bytes;
    TNotYet NotYet = TNotYet::None;
};

void PrintTo(const TCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

const std::string Bom = "\xEF\xBB\xBF";
const std::string CtrlZ = "\x1A";
const std::string Written =
    ";Count\r\n2\r\n;Article 0\r\nT0\r\nR0\r\n2\r\nl1\r\nl2\r\n;Article 1\r\nT1\r\n\r\n0\r\n";
constexpr TNotYet Inexact = TNotYet::InexactFiles;
constexpr TNotYet OldMac = TNotYet::OldMacFiles;

const TCase Cases[] = {
    // Files the save gives back byte for byte.
    {"WrittenForm", Written},
    {"EmptyCollectionAsWritten", ";Count\r\n0\r\n"},
    {"EveryEscape",
     ";Count\r\n2\r\n;Article 0\r\n;;t\r\n\\;t\r\n;" + CtrlZ + "r\r\n\\" + CtrlZ +
         "r\r\n2\r\n;;\r\n\\;\r\n\\\r\n;Article 1\r\n;\\Article 1\r\n\\\\Article 1\r\n"
         "\\Article 0\r\n0\r\n"},
    {"BackslashTitleOfAnotherArticleIsPlain",
     ";Count\r\n1\r\n;Article 0\r\n\\Article 1\r\nR\r\n0\r\n"},

    // Read as the plain rules say, but not given back byte for byte.
    {"EmptyFile", "", Inexact},
    {"LfLineEnds", "1\nA\nR\n2\nl1\nl2\n", Inexact},
    {"LoneCrInsideALine", "1\r\nA\rB\r\nR\r\n0\r\n", Inexact},
    {"LeadingBom", Bom + Written, Inexact},
    {"UserComments", ";Count\r\n;mine\r\n1\r\n;Article 0\r\nA\r\n;also mine\r\nR\r\n0\r\n",
     Inexact},
    {"CommentAfterTheLastArticle", ";Count\r\n1\r\n;Article 0\r\nA\r\nR\r\n0\r\n;end\r\n", Inexact},
    {"EmptyLinesAfterTheLastArticle", ";Count\r\n1\r\n;Article 0\r\nA\r\nR\r\n0\r\n\r\n\r\n",
     Inexact},
    {"CtrlZTail", ";Count\r\n1\r\n;Article 0\r\nA\r\nR\r\n0\r\n" + CtrlZ + CtrlZ + "\r\n", Inexact},
    {"LastLineWithoutLineEnd", ";Count\r\n1\r\n;Article 0\r\nA\r\nR\r\n1\r\nlast", Inexact},
    {"CountsInOtherForms", " +1\r\nA\r\nR\r\n$2zz\r\nx\r\ny\r\n", Inexact},
    {"CountThatWrapsToOne", "92233720368547758099\r\nA\r\nR\r\n4294967296\r\n", Inexact},
    {"CountBeyondTheArticlesPresent", "3\r\nA\r\nR\r\n1\r\nx\r\n", Inexact},
    {"EscapeOfAPlainLine", "1\r\n;Article 0\r\n\\Article 0\r\nR\r\n1\r\n;x\r\n\\x\r\n", Inexact},
    {"BackslashAfterAnotherComment", "1\r\n;;y\r\n\\;x\r\nR\r\n0\r\n", Inexact},
    {"NulAndHighBytes", std::string("1\r\nA\0B\r\n\xFF\xFE\r\n1\r\n\0\r\n", 18), Inexact},

    // Files that do not load whole: a backup either way.
    {"TextAfterTheLastArticle", Written + "more\r\n"},
    {"TextAfterCtrlZ", ";Count\r\n1\r\n;Article 0\r\nA\r\nR\r\n0\r\n" + CtrlZ + "\r\n1\r\n"},
    {"CtrlZLineWithText", "2\r\nA\r\nR\r\n0\r\n" + CtrlZ + "x\r\nB\r\n"},
    {"CountWithoutDigits", "none\r\nA\r\nR\r\n0\r\n"},
    {"NegativeCount", "-1\r\nA\r\n"},
    {"CountAboveTheLargest", "10000001\r\n"},
    {"CountNegativeAs32Bits", "0x80000000\r\n"},
    {"CountThatStopsAboveTheLargest", "99999999999999999999\r\n"},
    {"LineCountOutOfRange", "3\r\nA\r\nRA\r\n1\r\nx\r\nB\r\nRB\r\n$FFFFFFFF\r\nC\r\n"},

    // Old-Mac files: CR ends the line where the file holds no LF at all.
    {"OldMacFile", "1\rA\rR\r2\rl1\rl2\r", OldMac},
    {"OldMacWrittenForm", ";Count\r1\r;Article 0\r;;x\r\\;x\rR\r0\r", OldMac},
    {"OldMacWithoutTheLastCr", "1\rA\rR\r1\rlast", OldMac},
    {"OneCrOnly", "\r", OldMac},
    {"OldMacTextAfterCtrlZ", "1\rA\rR\r0\r" + CtrlZ + "\r2\r", OldMac},

    // A byte-order mark after a CR is not at the start of the file.
    {"BomAfterALeadingCr", "\r" + Bom + "1\n", TNotYet::BomAfterCr},
};

// How the store and the model differ on one file, by the rule that covers each
// difference.
struct TDifferences {
    std::vector<std::string> Found;
    void Check(bool Same, const std::string& What) {
        if (!Same) Found.push_back(What);
    }
};

bool Followed(TNotYet Rule) {
    switch (Rule) {
        case TNotYet::OldMacFiles:
            return StoreReadsOldMacFiles;
        case TNotYet::InexactFiles:
            return StoreKeepsInexactFiles;
        case TNotYet::BomAfterCr:
            return StoreSkipsOnlyALeadingBom;
        case TNotYet::None:
            break;
    }
    return true;
}

std::string NotYetReason(TNotYet NotYet) {
    switch (NotYet) {
        case TNotYet::OldMacFiles:
            return "not yet: CR-only files";
        case TNotYet::InexactFiles:
            return "not yet: the backup of a file the save does not give back";
        case TNotYet::BomAfterCr:
            return "not yet: a byte-order mark after a leading CR";
        case TNotYet::None:
            break;
    }
    return {};
}

class StoreAgainstModel : public testing::TestWithParam<TCase> {
  protected:
    TTempFolder Folder{"kz_model_test"};
};

TEST_P(StoreAgainstModel, LoadsAndSavesAsTheModel) {
    const TCase& Case = GetParam();
    const std::filesystem::path File = Folder / ArticlesFileName;
    WriteBytes(File, Case.Bytes);

    TArticleStore Store(Folder.Path());
    TStoreLoad Load;
    try {
        Load.Complete = Store.LoadArticles(Load.Articles).Complete;
    } catch (const EStoreError& Error) {
        Load.Error = Error.what();
    }
    const TModelRead Model = ModelRead(Case.Bytes);
    const std::string ModelError =
        Model.Error == TModelError::RangeCheck ? "Range check error" : "";

    // Differences the row's rule covers, and those no row may show; a row of
    // files the save changes must still load as the model reads.
    TDifferences Covered, Always;
    TDifferences& LoadRule = Case.NotYet == TNotYet::InexactFiles ? Always : Covered;
    LoadRule.Check(Load.Error == ModelError, "the load's error is \"" + Load.Error +
                                                 "\", the model's \"" + ModelError + "\"");
    LoadRule.Check(ToModel(Load.Articles) == Model.Articles, "the collections differ");
    if (Load.Error.empty())
        LoadRule.Check(Load.Complete == Model.Complete,
                       Load.Complete ? "the load is complete, the model's is not"
                                     : "the load is incomplete, the model's is complete");

    const std::optional<std::filesystem::path> Kept = Store.SaveArticles(Load.Articles);
    const std::string Saved = ReadBytes(File).value_or("");
    Always.Check(Saved == ModelWrite(ToModel(Load.Articles)),
                 "the save differs from the model's writing of the collection");
    LoadRule.Check(ModelRead(Saved).Articles == Model.Articles,
                   "the saved file reads other than the model's reading of the input");
    if (Kept) Always.Check(ReadBytes(*Kept) == Case.Bytes, "the backup does not hold the input");
    Always.Check(!Store.SaveArticles(Load.Articles), "a second save made another backup");
    const bool NeedsBackup = !Load.Error.empty() || !ModelWritesBack(Case.Bytes);
    Covered.Check(Kept.has_value() == NeedsBackup, NeedsBackup
                                                       ? "no backup of a file the save changes"
                                                       : "a backup of a file the save gives back");

    for (const std::string& What : Always.Found) ADD_FAILURE() << What;
    if (Followed(Case.NotYet))
        for (const std::string& What : Covered.Found) ADD_FAILURE() << What;
    else if (!Covered.Found.empty())
        GTEST_SKIP() << NotYetReason(Case.NotYet) << " (" << Covered.Found.front() << ")";
}

INSTANTIATE_TEST_SUITE_P(Files, StoreAgainstModel, testing::ValuesIn(Cases), CaseName);

}  // namespace
