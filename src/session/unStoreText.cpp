/*
 * Builds the sentences for logs and message boxes in layers: helpers give a bare reason or a
 * phrase without a subject, and the outer functions put a quoted name or "it" in front. Reasons
 * gather in one string through AddReason, so an empty string means that nothing was found. A load
 * result is read three ways: its problem by LoadProblemText, its notices by LoadNoticeText through
 * TNoticeText, and the one kind of notice that calls for a box by LoadWarningText. The functions
 * keep no state and leave the findings unchanged, so they can be called in any order.
 */
#include "unStoreText.h"

#include <variant>

#include "unErrors.h"
#include "unWording.h"

namespace kz {

namespace {

// Adds Reason to the reasons in Why, "; " between them.
void AddReason(std::string& Why, const char* Reason) {
    // The right side is built whole before it is appended, so Why.empty() still tells of the text
    // before this reason. "a" and then "b" give "a; b"; a first reason gets no separator.
    Why += (Why.empty() ? "" : "; ") + std::string(Reason);
}

// The reasons the counts give that a reading is no whole collection as the
// writer writes one: a file cut short, or text of another kind read as counts.
std::string NotWholeReasons(const TCountFindings& Counts) {
    // The flags are tested one by one, not as alternatives, so one reading can give several
    // reasons: CountNotPlain with LinesMissing gives "the count line is not plain digits; the last
    // article has fewer lines than its count". With no flag set the result is empty, which both
    // callers test for.
    std::string Why;
    if (Counts.CountWithoutDigits)
        AddReason(Why, "the count line holds no digits and was read as 0");
    if (Counts.CountNotPlain) AddReason(Why, "the count line is not plain digits");
    if (Counts.ArticlesMissing) AddReason(Why, "the count is larger than the articles present");
    if (Counts.LineCountNotPlain) AddReason(Why, "a line count is not plain digits");
    if (Counts.LinesMissing) AddReason(Why, "the last article has fewer lines than its count");
    return Why;
}

// Why a save would not write the file read back as it is: the reasons the
// reading found, in the order a reader of the file meets them.
std::string NotWrittenBackText(const TReadResult& Passes) {
    std::string Why = NotWholeReasons(Passes.Counts);
    if (Passes.Counts.EmptyLinesAfter) AddReason(Why, "empty lines follow the last article");
    // This reason also stands in when no other was found, so the brackets that TNoticeText puts
    // around the result are never empty.
    if (!Passes.FilterVerbatim || Why.empty()) AddReason(Why, "comments, line ends or marks");
    return Why;
}

// The message of the error Errno, as the store's errors name it.
std::string ErrnoText(int Errno) {
    // The error is made for its message alone and is not thrown. The returned string is built
    // before that temporary goes, so no pointer into it is left behind.
    return EInOutError::FromErrno(Errno, {}).what();
}

std::string InPlaceFinishText(const TInPlaceFinish& Found) {
    using TKind = TInPlaceFinish::TKind;
    // Shared by the CopyGone and TakenBack sentences; the two refusals do not say that a save was
    // cut short.
    const std::string CutShort = "the save of " + QuotedName(Found.Target) + " was cut short";
    switch (Found.Kind) {
        case TKind::MarkRefused:
            return QuotedName(Found.Mark) + " " + OwnFileWhy(Found.Refusal) +
                   "; it was left as it is, unread";
        case TKind::CopyRefused:
            // Here the refusal is about the copy that the mark names, while in the case above it
            // is about the mark itself.
            return QuotedName(Found.Mark) + " names " + QuotedName(Found.Kept) + ", which " +
                   OwnFileWhy(Found.Refusal) + "; neither was acted on";
        case TKind::CopyGone:
            return CutShort + ", and the copy of its articles, " + QuotedName(Found.Kept) +
                   ", is gone; the file as the save left it was kept as " + QuotedName(Found.Cut);
        case TKind::TakenBack:
            // Leaves the switch because this sentence is built in steps below, with a tail that is
            // not always there.
            break;
    }
    std::string Line = CutShort + "; its articles were taken back from " + QuotedName(Found.Kept) +
                       "; the file as the save left it was kept as " + QuotedName(Found.Cut);
    // MarkKept is the reason the removal failed, shown in brackets; empty means there is nothing
    // to add.
    if (!Found.MarkKept.empty())
        Line += "; " + QuotedName(Found.Mark) + " could not be removed (" + Found.MarkKept + ")";
    return Line;
}

// One notice of a load, for its log line.
struct TNoticeText {
    // std::visit picks the operator by the type the notice holds. A type added to TLoadNotice
    // needs an operator here too, or LoadNoticeText does not compile.
    std::string operator()(const TLoadLockBusy& Busy) const {
        return QuotedName(Busy.Path) + " is locked by " + LockHolderText(Busy.Holder) +
               "; it was read without waiting for the lock";
    }
    std::string operator()(const TInPlaceFinish& Found) const { return InPlaceFinishText(Found); }
    std::string operator()(const TLoadNotTakenBack& Kept) const {
        return "the save of " + QuotedName(Kept.Target) +
               " was cut short, and its articles could not be taken back (" + Kept.Error + ")";
    }
    std::string operator()(const TLoadStraight& Straight) const {
        return QuotedName(Straight.Scratch) + " could not be written (" + Straight.Why +
               "); the articles were read straight from " + QuotedName(Straight.Path);
    }
    std::string operator()(const TLoadNotWrittenBack& Lines) const {
        return QuotedName(Lines.Path) +
               " holds lines that a save does not write back as they are (" +
               NotWrittenBackText(Lines.Passes) + ")";
    }
};

// The sentence of a symbolic link that is not followed.
std::string LinkRefusedText(const std::filesystem::path& Link) {
    // StoreErrorText comes here from a raised error and LoadProblemText from a load's result, so
    // both tell of a refused link in the same words.
    return QuotedName(Link) + " is a symbolic link of another user, which is not followed";
}

}  // namespace

std::string StoreErrorText(const std::exception& Error) {
    // A dynamic_cast of a pointer gives null when the type does not fit, so other errors fall
    // through to their own message at the end. It also fits derived types, so the first test that
    // matches decides.
    if (const auto* Refused = dynamic_cast<const ELinkRefused*>(&Error))
        return LinkRefusedText(Refused->Link());
    // The text names no file, so what "it" means has to be clear from the words the caller puts
    // before it.
    if (dynamic_cast<const EJournalInUse*>(&Error)) return "another window on this folder keeps it";
    if (const auto* Busy = dynamic_cast<const ELockBusy*>(&Error))
        return QuotedName(Busy->Path()) + " is locked by " + LockHolderText(Busy->Holder()) +
               ", which did not let go of it";
    return Error.what();
}

std::string LockHolderText(const std::optional<TLockHolder>& Holder) {
    if (!Holder) return "another process";
    std::string Text = "process " + Holder->Pid;
    if (!Holder->Command.empty()) Text += " (" + Quoted(Holder->Command) + ")";
    // A known owner may still lack a name: with User set the text ends in a quoted name, as in of
    // user "ann"; without it the number stands unquoted, as in of user 1000.
    if (Holder->OwnerKnown)
        Text += " of user " + (Holder->User ? Quoted(*Holder->User) : std::to_string(Holder->Uid));
    return Text;
}

// Each phrase starts with a verb, since InPlaceFinishText puts a quoted name before it and
// NotTakenText puts "it". A new kind must be worded the same way to fit both.
std::string OwnFileWhy(const TOwnRefusal& Refusal) {
    using TKind = TOwnRefusal::TKind;
    switch (Refusal.Kind) {
        case TKind::None:
            // No refusal gives an empty phrase, which would leave a caller's sentence unfinished,
            // so ask only about a real refusal.
            break;
        case TKind::SymbolicLink:
            return "is a symbolic link";
        case TKind::CannotOpen:
            // Refusal.Error is taken as an errno value, here and in the next case.
            return "could not be opened: " + ErrnoText(Refusal.Error);
        case TKind::CannotRead:
            return "could not be read: " + ErrnoText(Refusal.Error);
        case TKind::NotRegular:
            return "is not a regular file";
        case TKind::OtherUser:
            return "belongs to another user";
        case TKind::OtherLinks:
            return "has other hard links";
        case TKind::TooLarge:
            return "is larger (" + std::to_string(Refusal.Size) +
                   " bytes) than this program writes it";
    }
    return {};
}

std::string NotWholeText(const TNotWhole& NotWhole) {
    // An empty file gets this one reason, whatever the other findings hold.
    if (NotWhole.Empty) return "it is empty";
    std::string Why;
    if (NotWhole.Passes.TextAfterEnd) AddReason(Why, "text follows an end-of-file mark");
    if (NotWhole.Passes.LinesLeft) AddReason(Why, "lines follow the last article");
    // The count reasons come already joined and go in as one, so LinesLeft with CountNotPlain
    // gives "lines follow the last article; the count line is not plain digits". Counts lives to
    // the end of the if statement, which keeps the c_str() pointer valid for the call.
    if (const std::string Counts = NotWholeReasons(NotWhole.Passes.Counts); !Counts.empty())
        AddReason(Why, Counts.c_str());
    // A missing last line end is told only when it is the sole finding; beside any other reason it
    // is left out.
    if (Why.empty() && NotWhole.LastLineCut)
        return "its last line has no line end, as a file cut short";
    return Why;
}

std::string NotTakenText(const TNotTaken& Why) {
    using TKind = TNotTaken::TKind;
    switch (Why.Kind) {
        case TKind::None:
            break;
        case TKind::Error:
            // The error's text is passed on unchanged, without the "it" that the other cases start
            // with.
            return Why.Error;
        case TKind::Refused:
            return "it " + OwnFileWhy(Why.Refusal);
        case TKind::NotRegular:
            return "it is not a regular file";
        case TKind::NotWhole:
            return NotWholeText(Why.NotWhole);
        case TKind::NoArticle:
            return "it holds no article";
        case TKind::NoneInCommon:
            return "it shares no article with the file this window loaded";
    }
    return {};
}

std::string LoadProblemText(const TLoadResult& Result) {
    // Without a problem there is nothing to dereference, so this test has to come before the next
    // line.
    if (!Result.Problem) return {};
    const TLoadProblem& Problem = *Result.Problem;
    const std::string Name = QuotedName(Problem.Path);
    using TKind = TLoadProblem::TKind;
    switch (Problem.Kind) {
        case TKind::LinkRefused:
            // Takes the path and not Name, because LinkRefusedText adds the quotes itself and
            // would otherwise quote twice.
            return LinkRefusedText(Problem.Path);
        case TKind::CannotOpen:
            return Name + " could not be opened: " + Problem.Error;
        case TKind::NotRegular:
            return Name + " is not a regular file";
        case TKind::SaveUnderWay:
            return "an in-place save of " + Name + " by the process holding the lock was under way";
        case TKind::TextAfterEnd:
            return "the text after an end-of-file mark in " + Name + " was not read";
        case TKind::CountWithoutDigits:
            return "the count line of " + Name +
                   " holds no digits and was read as 0; the lines after it were not read";
        case TKind::LinesLeft:
            return "lines after the last article in " + Name + " were not read";
    }
    return {};
}

std::string LoadNoticeText(const TLoadResult& Result) {
    std::string Text;
    for (const TLoadNotice& Notice : Result.Notices)
        Text += (Text.empty() ? "" : "; ") + std::visit(TNoticeText{}, Notice);
    return Text;
}

std::string LoadWarningText(const TLoadResult& Result) {
    for (const TLoadNotice& Notice : Result.Notices) {
        const auto* Found = std::get_if<TInPlaceFinish>(&Notice);
        // get_if gives null for a notice of another type, so the null test must come before Kind
        // is read. The other outcomes of a cut-short save are left to the log.
        if (!Found || Found->Kind != TInPlaceFinish::TKind::CopyGone) continue;
        // The first such notice is the one told. LoadNoticeText words the same finding as a
        // fragment to be joined with others; this is a full sentence, with a capital and a full
        // stop, to stand alone.
        return "The last save of " + QuotedName(Found->Target) +
               " was cut short, and the copy of the articles it held, " + QuotedName(Found->Kept) +
               ", is gone: the file holds only what the save wrote before it stopped. It was kept "
               "as " +
               QuotedName(Found->Cut) + ", and is read as it is.";
    }
    return {};
}

}  // namespace kz
