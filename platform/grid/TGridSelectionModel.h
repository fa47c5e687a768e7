#pragma once

#include <QItemSelectionModel>

#include <functional>

// Every change of the current cell, by keyboard, mouse or code, passes through
// setCurrentIndex; the grid's column-exit handler can refuse it here before anything moves.
class TGridSelectionModel : public QItemSelectionModel {
  Q_OBJECT

public:
  using QItemSelectionModel::QItemSelectionModel;

  // Returns false to keep the current cell where it is.
  std::function<bool(const QModelIndex &from, const QModelIndex &to)> OnCurrentChanging;

  void setCurrentIndex(const QModelIndex &index, QItemSelectionModel::SelectionFlags command) override;
  void select(const QModelIndex &index, QItemSelectionModel::SelectionFlags command) override;
  void select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command) override;

private:
  bool FRefused = false;
};
