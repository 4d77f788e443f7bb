// The titles of the collection as a list model: the list asks for the rows it
// shows, so showing a million titles copies none of them. A row shows the
// first 1000 characters of a longer title, each decoded when it is shown.
#pragma once

#include <QAbstractListModel>

#include "unStore.h"
#include "unText.h"

class TTitleModel : public QAbstractListModel {
    Q_OBJECT

  public:
    TTitleModel(const kz::TArticles& Articles, const TCodePage& CodePage,
                QObject* Parent = nullptr);

    int rowCount(const QModelIndex& Parent = {}) const override;
    QModelIndex index(int Row, int Column = 0, const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;

    // The list gets Count rows for articles that are still being read: their
    // rows show nothing, and the collection is not touched, until Loaded.
    void Expect(std::size_t Count);
    // The load Expect waited for ended. Once the articles are Read, their rows
    // show them; a load that stopped leaves the list with the rows it had
    // before, as a list shown only after a load that gets through.
    void Loaded(bool Read);
    // Rebuilds the list from the collection as it is now. Until then (or
    // ShowAll) the list keeps the rows it had, even when the collection has grown.
    void Reset();
    // Shows the rows again, as the code page they are decoded in changed.
    void Redecode();
    // Adds a row for every article appended since the rows were last counted.
    void ShowAll();
    // Tells the list that the article at Row changed.
    void RowChanged(int Row);

  private:
    const kz::TArticles& Articles_;
    const TCodePage& CodePage_;
    int Count_ = 0;
    int CountBefore_ = 0;  // the rows before Expect
    bool Expecting_ = false;
};
