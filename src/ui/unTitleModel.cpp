#include "unTitleModel.h"

#include <algorithm>
#include <limits>

#include "unText.h"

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
        return ShownText(Articles_[Row].Title);
    return {};
}

void TTitleModel::Reset() {
    beginResetModel();
    Count_ =
        static_cast<int>(std::min<std::size_t>(Articles_.size(), std::numeric_limits<int>::max()));
    endResetModel();
}
