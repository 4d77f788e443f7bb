#include "unRecoveryText.h"

#include <QDateTime>

#include "unExceptionText.h"
#include "unStoreText.h"
#include "unWording.h"

namespace {

// "1 article", "2 articles".
QString Articles(std::size_t Count) {
    return QString::fromStdString(kz::CountOf(Count, "article", "articles"));
}

// The verb after Articles(Count).
QString Were(std::size_t Count) {
    return QString::fromLatin1(kz::WasOrWere(Count));
}

// "the run of 2026-12-22 08:14:03 (process 1234)", with the host when it is not ThisHost.
QString RunText(const kz::TJournalRun& Run, const std::string& ThisHost) {
    QString Text = QStringLiteral("the run of %1 (process %2")
                       .arg(QDateTime::fromSecsSinceEpoch(Run.StartTime)
                                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                       .arg(Run.Pid);
    if (Run.Host != ThisHost)
        Text += QStringLiteral(" on %1").arg(QString::fromStdString(Run.Host));
    return Text + u')';
}

// RecoveryLine for a journal whose header was damaged and whose records were added.
QString DamagedHeaderLine(const kz::TRecovery& Recovery, const std::filesystem::path& Journal) {
    QString Line = QStringLiteral(
                       "Recovery - the header of %1 was damaged, so the file it was written for is "
                       "not known; it was taken as written for a file replaced since")
                       .arg(QuotedPath(Journal));
    if (Recovery.Articles > 0)
        Line += QStringLiteral(
                    "; %1 stored in it %2 added at the end of the list (from number %3 "
                    "on)")
                    .arg(Articles(Recovery.Articles), Were(Recovery.Articles))
                    .arg(Recovery.FirstAdded + 1);
    if (Recovery.AlreadyPresent > 0)
        Line += QStringLiteral("; %1 stored in it %2 already in the file")
                    .arg(Articles(Recovery.AlreadyPresent), Were(Recovery.AlreadyPresent));
    if (Recovery.Draft)
        Line += QStringLiteral(
            "; the article it was editing is open again, stored when you press \"Ok\"");
    return Line;
}

}  // namespace

QString RecoveryLine(const kz::TRecovery& Recovery, const std::filesystem::path& JournalPath,
                     const std::filesystem::path& ArticlesPath, const std::string& ThisHost) {
    using TKind = kz::TRecovery::TKind;
    const QString Journal = QuotedPath(JournalPath);
    QString Line;
    switch (Recovery.Kind) {
        case TKind::None:
            return {};
        case TKind::InUse:
            return QStringLiteral(
                       "Journal - another window on this folder keeps %1; the articles "
                       "stored here are saved only when this window closes")
                .arg(Journal);
        case TKind::Refused:
            return Recovery.KeptAs.empty()
                       ? QStringLiteral(
                             "Recovery - %1 %2; it was left as it is, unread, "
                             "and the articles stored here are saved only when this "
                             "window closes")
                             .arg(Journal, QString::fromStdString(kz::OwnFileWhy(Recovery.Refused)))
                       : QStringLiteral("Recovery - %1 %2; it was kept unread as %3")
                             .arg(Journal, QString::fromStdString(kz::OwnFileWhy(Recovery.Refused)),
                                  QuotedPath(Recovery.KeptAs));
        case TKind::KeptAside:
            return Recovery.Run.Folder.empty()
                       ? QStringLiteral(
                             "Recovery - %1 is not a journal this program can read; "
                             "it was kept unread as %2")
                             .arg(Journal, QuotedPath(Recovery.KeptAs))
                       : QStringLiteral(
                             "Recovery - %1 was written for the articles in %2, "
                             "not these; it was kept unread as %3")
                             .arg(Journal, QuotedPath(Recovery.Run.Folder),
                                  QuotedPath(Recovery.KeptAs));
        case TKind::Empty:
            if (Recovery.HeaderDamaged) {
                Line = QStringLiteral(
                           "Recovery - the header of %1 was damaged; the %2 stored in it "
                           "%3 already in the file; it was removed")
                           .arg(Journal, Articles(Recovery.AlreadyPresent),
                                Were(Recovery.AlreadyPresent));
                break;
            }
            if (Recovery.TornTailBytes == 0 && Recovery.DamagedBytes == 0) return {};
            Line = QStringLiteral(
                       "Recovery - %1 held no whole stored article or draft; it was "
                       "removed")
                       .arg(Journal);
            break;
        case TKind::Appended:
            if (Recovery.HeaderDamaged) {
                Line = DamagedHeaderLine(Recovery, JournalPath);
                break;
            }
            [[fallthrough]];
        case TKind::Recovered: {
            const QString Run = RunText(Recovery.Run, ThisHost);
            const bool Appended = Recovery.Kind == TKind::Appended;
            if (Recovery.Articles > 0 && !Appended)
                Line = QStringLiteral("Recovery - %1 stored by %2 %3 recovered")
                           .arg(Articles(Recovery.Articles), Run, Were(Recovery.Articles));
            else if (Recovery.Articles > 0)
                Line = QStringLiteral(
                           "Recovery - %1 stored by %2 %3 added at the end of the list "
                           "(from number %4 on), since %5 was replaced after that run")
                           .arg(Articles(Recovery.Articles), Run, Were(Recovery.Articles))
                           .arg(Recovery.FirstAdded + 1)
                           .arg(QuotedPath(ArticlesPath));
            if (Appended && Recovery.AlreadyPresent > 0)
                Line +=
                    (Line.isEmpty() ? QStringLiteral("Recovery - ") : QStringLiteral("; ")) +
                    QStringLiteral("%1 stored by %2 %3 already in the file")
                        .arg(Articles(Recovery.AlreadyPresent), Run, Were(Recovery.AlreadyPresent));
            if (Recovery.Draft)
                Line += (Line.isEmpty()
                             ? QStringLiteral("Recovery - the article being edited in %1 is open "
                                              "again; it is stored when you press \"Ok\"")
                                   .arg(Run)
                             : QStringLiteral("; the article it was editing is open again, stored "
                                              "when you press \"Ok\""));
            break;
        }
    }
    if (Recovery.DamagedBytes > 0)
        Line += QStringLiteral("; %1 damaged bytes in %2 were skipped")
                    .arg(Recovery.DamagedBytes)
                    .arg(Journal);
    if (Recovery.TornTailBytes > 0)
        Line += QStringLiteral(
                    "; the last %1 bytes of %2 were a record cut short and were "
                    "left out")
                    .arg(Recovery.TornTailBytes)
                    .arg(Journal);
    return Line;
}

QString ConflictCopyLine(const kz::TConflictCopy& Copy) {
    const QString Name = QuotedPath(Copy.Path);
    const auto Articles = [](std::size_t Count) {
        return QString::fromStdString(kz::CountOf(Count, "article", "articles"));
    };
    if (Copy.Kind != kz::TConflictCopy::TKind::Merged)
        return QStringLiteral(
                   "Conflict copy - %1, which a sync tool left, %2 (%3); it was "
                   "not merged, and is left as it is")
            .arg(Name,
                 Copy.Kind == kz::TConflictCopy::TKind::NotWhole
                     ? QStringLiteral("is not a whole collection")
                     : QStringLiteral("could not be read"),
                 QString::fromStdString(kz::NotTakenText(Copy.Problem)));
    const QString Copied = QStringLiteral("%1, which a sync tool left").arg(Name);
    QString Line = QStringLiteral("Conflict copy - ");
    if (Copy.Added > 0)
        Line +=
            QStringLiteral("%1 of %2, %3 added at the end of the list (from number %4 on)")
                .arg(Articles(Copy.Added), Copied, QString::fromLatin1(kz::WasOrWere(Copy.Added)),
                     QString::number(Copy.FirstAdded + 1));
    if (Copy.AlreadyPresent > 0)
        Line += QStringLiteral("%1%2 %3 already in the file")
                    .arg(Copy.Added > 0 ? QStringLiteral("; ") : QString(),
                         Articles(Copy.AlreadyPresent) +
                             (Copy.Added > 0 ? QStringLiteral(" of it") : " of " + Copied),
                         QString::fromLatin1(kz::WasOrWere(Copy.AlreadyPresent)));
    if (Copy.Added == 0 && Copy.AlreadyPresent == 0)
        Line += Copied + QStringLiteral(" holds no article");
    if (!Copy.KeptAs.empty())
        Line += QStringLiteral("; it was kept as %1").arg(QuotedPath(Copy.KeptAs));
    else if (!Copy.KeepProblem.empty())
        Line += QStringLiteral(
                    "; it could not be kept under a backup name (%1) and is left "
                    "where it is")
                    .arg(QString::fromStdString(Copy.KeepProblem));
    else
        Line += QStringLiteral(
            "; it is left where it is until they are saved, and the next "
            "start adds only what the file then lacks");
    return Line;
}
