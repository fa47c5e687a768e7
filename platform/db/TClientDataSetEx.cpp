/*
 * Checks the allowed operations before handing Edit, Append, Insert and Delete to the base class.
 * CheckActive runs first, so a closed dataset is reported ahead of a refused operation.
 */
#include "platform/db/TClientDataSetEx.h"

#include "platform/base/Exception.h"

TClientDataSetEx::TClientDataSetEx(QObject *parent) : TClientDataSet(parent) {}

void TClientDataSetEx::CheckAllowed(TAllowedOperation operation) const {
  if (FAllowedOperations.testFlag(operation))
    return;
  const QString prefix = objectName().isEmpty() ? QString() : objectName() + QStringLiteral(": ");
  switch (operation) {
  case opAppendEh:
    throw Exception(prefix + QStringLiteral("此数据集不允许新增记录"));
  case opUpdateEh:
    throw Exception(prefix + QStringLiteral("此数据集不允许修改记录"));
  case opDeleteEh:
    throw Exception(prefix + QStringLiteral("此数据集不允许删除记录"));
  }
}

void TClientDataSetEx::Edit() {
  CheckActive();
  // Editing an empty dataset turns into an append and needs that permission instead. When a row is
  // already being edited or inserted, the base call returns at once, so nothing is checked.
  if (State() == dsBrowse || State() == dsSetKey)
    CheckAllowed(IsEmpty() ? opAppendEh : opUpdateEh);
  TClientDataSet::Edit();
}

void TClientDataSetEx::Append() {
  CheckActive();
  CheckAllowed(opAppendEh);
  TClientDataSet::Append();
}

void TClientDataSetEx::Insert() {
  CheckActive();
  CheckAllowed(opAppendEh);
  TClientDataSet::Insert();
}

void TClientDataSetEx::Delete() {
  CheckActive();
  // Deleting a row being inserted only abandons it.
  if (State() != dsInsert && State() != dsSetKey)
    CheckAllowed(opDeleteEh);
  TClientDataSet::Delete();
}
