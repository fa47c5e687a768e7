/*
 * Asks a callback before the current cell moves and, on refusal, drops the move together with the
 * selection that follows it. Both select overloads share the refusal flag with setCurrentIndex.
 */
#include "platform/grid/TGridSelectionModel.h"

void TGridSelectionModel::setCurrentIndex(const QModelIndex &index,
                                          QItemSelectionModel::SelectionFlags command) {
  FRefused = false;
  if (index != currentIndex() && OnCurrentChanging && !OnCurrentChanging(currentIndex(), index)) {
    // The view selects right after moving the current cell; a refused move keeps both.
    FRefused = true;
    // Queued, so the flag outlasts the view's select in the same event and clears before later
    // selections.
    QMetaObject::invokeMethod(this, [this] { FRefused = false; }, Qt::QueuedConnection);
    return;
  }
  QItemSelectionModel::setCurrentIndex(index, command);
}

void TGridSelectionModel::select(const QModelIndex &index, QItemSelectionModel::SelectionFlags command) {
  if (FRefused) return;
  QItemSelectionModel::select(index, command);
}

void TGridSelectionModel::select(const QItemSelection &selection,
                                 QItemSelectionModel::SelectionFlags command) {
  if (FRefused) return;
  QItemSelectionModel::select(selection, command);
}
