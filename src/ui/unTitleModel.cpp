#include "unTitleModel.h"

#include <algorithm>
#include <limits>

#include "unText.h"

using namespace kz;

namespace {

// A list row shows one line, a few hundred characters at the most; only the
// start of a longer title is converted and laid out, so that a title of
// megabytes is listed as quickly as any other.
constexpr qsizetype ShownTitleLength = 1000;

QString ShownTitle(const std::string& Title) {
    if (Title.size() <= static_cast<std::size_t>(ShownTitleLength)) return ShownText(Title);
    // No character takes more than 4 bytes, so these bytes give at least
    // ShownTitleLength whole characters before any one cut at their end.
    QString Text = ShownText(Title.substr(0, 4 * ShownTitleLength));
    if (Text.size() > ShownTitleLength) Text.truncate(ShownTitleLength);
    if (Text.back().isHighSurrogate()) Text.chop(1);
    return Text;
}

}  // namespace

TTitleModel::TTitleModel(const TArticles& Articles, QObject* Parent)
    : QAbstractListModel(Parent), Articles_(Articles) {}

int TTitleModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : Count_;
}

QVariant TTitleModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || Index.row() >= Count_) return {};
    const auto Row = static_cast<std::size_t>(Index.row());
    if (Row >= Articles_.size()) return {};
    if (Role == Qt::DisplayRole || Role == Qt::AccessibleTextRole)
        return ShownTitle(Articles_[Row].Title);
    return {};
}

namespace {

int RowsFor(const TArticles& Articles) {
    return static_cast<int>(
        std::min<std::size_t>(Articles.size(), std::numeric_limits<int>::max()));
}

}  // namespace

void TTitleModel::Reset() {
    beginResetModel();
    Count_ = RowsFor(Articles_);
    endResetModel();
}

void TTitleModel::ShowAll() {
    const int Count = RowsFor(Articles_);
    if (Count <= Count_) return;
    beginInsertRows({}, Count_, Count - 1);
    Count_ = Count;
    endInsertRows();
}

void TTitleModel::RowChanged(int Row) {
    if (Row < 0 || Row >= Count_) return;
    const QModelIndex Changed = index(Row);
    emit dataChanged(Changed, Changed);
}
