// The titles of the collection as a list model: the list asks for the rows it
// shows, so showing a million titles copies none of them. A row shows the
// first 1000 characters of a longer title, each decoded when it is shown.
//
// The model is the session's list listener (TListNotices): it learns of every
// change to the collection from the command that made it, and signals it to
// the list itself (rows inserted for an append, changed for a store in place).
// Threads: the session's notices arrive on the window's thread, the one the
// list reads the model on; the model takes no lock.
#pragma once

#include <QAbstractListModel>

#include "unSession.h"
#include "unShownText.h"
#include "unStore.h"

class TTitleModel : public QAbstractListModel, public TListNotices {
    Q_OBJECT

  public:
    // The titles of Articles in CodePage, both owned by the session, which
    // tells the model of their changes once it is registered with it.
    TTitleModel(const kz::TCollection& Articles, const TCodePage& CodePage,
                QObject* Parent = nullptr);
    // The model keeps a reference: never to a collection made for the call.
    TTitleModel(kz::TCollection&& Articles, const TCodePage& CodePage,
                QObject* Parent = nullptr) = delete;

    int rowCount(const QModelIndex& Parent = {}) const override;
    QModelIndex index(int Row, int Column = 0, const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;

    // The list gets Count rows for articles that are still being read: their
    // rows show nothing, and the collection is not touched, until Loaded.
    void Expect(std::size_t Count) override;
    // The load ended. Once the articles are Read, their rows show them; a
    // load that stopped leaves the list with the rows it had before, as a
    // list shown only after a load that gets through.
    void Loaded(bool Read) override;
    // While the save at closing runs, rows show nothing and the collection
    // is not touched (a merge may replace it on the save's thread).
    void Saving(bool Under) override;
    // Rebuilds the list from the collection as it is now.
    void Reset() override;
    // Shows the rows again, as the code page they are decoded in changed.
    void Redecode() override;
    // The article at Row changed in place; rows held back (by a load that
    // stopped) come too, as the list is shown again.
    void RowChanged(int Row) override;
    // A row for the appended article, and for any held back before it.
    void Appended(int Row) override;
    // A row for every article held back by a load that stopped.
    void Listed() override;

  private:
    // Adds a row for every article of the collection that has none yet.
    void ListRest();

    const kz::TCollection& Articles_;
    const TCodePage& CodePage_;
    int Count_ = 0;
    int CountBefore_ = 0;  // the rows before Expect
    bool Expecting_ = false;
    bool Saving_ = false;
    mutable bool RefusedWhileSaving_ = false;  // a row was asked for while saving
};
