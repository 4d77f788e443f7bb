#include "unTitleModel.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "unCharacters.h"

using namespace kz;

namespace {

// A list row shows one line, a few hundred characters at the most; only the
// start of a longer title is converted and laid out, so that a title of
// megabytes is listed as quickly as any other.
constexpr qsizetype ShownTitleLength = 1000;

QString ShownTitle(std::string_view Title, const TCodePage& CodePage) {
    if (Title.size() <= static_cast<std::size_t>(ShownTitleLength))
        return CodePage.ShownText(Title);
    // No character takes more than 4 bytes, so these bytes give at least
    // ShownTitleLength whole characters before any one cut at their end.
    QString Text = CodePage.ShownText(Title, 4 * ShownTitleLength);
    Text.truncate(WholeCharacters(Text, ShownTitleLength));
    return Text;
}

}  // namespace

TTitleModel::TTitleModel(const TCollection& Articles, const TCodePage& CodePage, QObject* Parent)
    : QAbstractListModel(Parent), Articles_(Articles), CodePage_(CodePage) {}

int TTitleModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : Count_;
}

QModelIndex TTitleModel::index(int Row, int Column, const QModelIndex& Parent) const {
    // The list asks for every row's index each time it lays itself out.
    if (Row < 0 || Row >= Count_ || Column != 0 || Parent.isValid()) return {};
    return createIndex(Row, Column);
}

QVariant TTitleModel::data(const QModelIndex& Index, int Role) const {
    if (Saving_) {
        RefusedWhileSaving_ = true;
        return {};
    }
    if (Expecting_ || !Index.isValid() || Index.row() >= Count_) return {};
    const auto Row = static_cast<std::size_t>(Index.row());
    if (Row >= Articles_.size()) return {};
    if (Role == Qt::DisplayRole || Role == Qt::AccessibleTextRole)
        return ShownTitle(Articles_.TitleOf(Row), CodePage_);
    return {};
}

namespace {

int RowsFor(const TCollection& Articles) {
    return static_cast<int>(
        std::min<std::size_t>(Articles.size(), std::numeric_limits<int>::max()));
}

}  // namespace

void TTitleModel::Expect(std::size_t Count) {
    beginResetModel();
    CountBefore_ = std::exchange(
        Count_, static_cast<int>(std::min<std::size_t>(Count, std::numeric_limits<int>::max())));
    Expecting_ = true;
    endResetModel();
}

void TTitleModel::Saving(bool Under) {
    Saving_ = Under;
    // Rows shown empty meanwhile show their titles again.
    if (!Under && std::exchange(RefusedWhileSaving_, false) && Count_ > 0)
        emit dataChanged(index(0), index(Count_ - 1));
}

void TTitleModel::Loaded(bool Read) {
    if (!Expecting_) {
        if (Read) ListRest();
        return;
    }
    Expecting_ = false;
    if (Read && Count_ == RowsFor(Articles_)) {
        // The rows keep their layout and show their titles when next painted.
        if (Count_ > 0) emit dataChanged(index(0), index(Count_ - 1));
        return;
    }
    beginResetModel();
    Count_ = Read ? RowsFor(Articles_) : CountBefore_;
    endResetModel();
}

void TTitleModel::Reset() {
    beginResetModel();
    Count_ = RowsFor(Articles_);
    endResetModel();
}

void TTitleModel::Redecode() {
    if (Count_ > 0)
        emit dataChanged(index(0), index(Count_ - 1), {Qt::DisplayRole, Qt::AccessibleTextRole});
}

void TTitleModel::RowChanged(int Row) {
    if (Row >= 0 && Row < Count_) {
        const QModelIndex Changed = index(Row);
        emit dataChanged(Changed, Changed);
    }
    ListRest();
}

void TTitleModel::Appended(int Row) {
    (void)Row;  // the last article; rows come for every article without one
    ListRest();
}

void TTitleModel::Listed() {
    ListRest();
}

void TTitleModel::ListRest() {
    const int Count = RowsFor(Articles_);
    if (Expecting_ || Count <= Count_) return;
    beginInsertRows({}, Count_, Count - 1);
    Count_ = Count;
    endInsertRows();
}
