/*
 * Picks the newest posted weighing and copies it, with the paths of its pictures, into a separate
 * dataset for printing. The row index from the search goes to the copy, so it holds only while no
 * rows are added or removed in between. The weighings are only read, leaving a record being
 * entered undisturbed.
 */
#include "weighing/WeighingTicket.h"

#include "platform/db/TClientDataSet.h"
#include "platform/db/TField.h"
#include "weighing/PictureUpload.h"
#include "weighing/TWeighingPictureFolder.h"

#include <QFileInfo>

int LastSavedWeighing(const TClientDataSet &weighings) {
  const TField *key = weighings.FindField(QStringLiteral("GUID"));
  if (!weighings.Active() || !key) return -1;
  int index = 0;
  while (weighings.Fields()[size_t(index)] != key) ++index;
  const bool entering = weighings.State() == dsInsert || weighings.State() == dsEdit;
  // Records are appended as they are weighed: the last one with a key is the newest.
  for (int row = weighings.RowCount() - 1; row >= 0; --row) {
    // The row being entered or edited may already hold a key, yet its values are not posted.
    if (entering && row == weighings.CurrentRow()) continue;
    if (!weighings.ValueAt(row, index).toString().isEmpty()) return row;
  }
  return -1;
}

void FillWeighingTicket(TClientDataSet &ticket, const TClientDataSet &weighings, int row, const QString &siteCode) {
  std::vector<TFieldDef> defs;
  for (const TField *field : weighings.Fields()) defs.push_back(field->FieldDef());
  // Appended after the copied fields, so position i means the same field in both datasets; the
  // copies below rely on that.
  for (const char *name : {"PICTURE1", "PICTURE2"}) {
    TFieldDef def;
    def.Name = QLatin1String(name);
    def.DataType = TFieldType::ftString;
    defs.push_back(def);
  }
  ticket.CreateDataSet(defs);
  for (size_t i = 0; i < weighings.Fields().size(); ++i)
    ticket.Fields()[i]->SetDisplayFormat(weighings.Fields()[i]->DisplayFormat());
  // Checked only after the fields exist: row -1 still gives a ticket with every column, but no
  // record.
  if (row < 0 || row >= weighings.RowCount()) return;
  ticket.Append();
  for (size_t i = 0; i < weighings.Fields().size(); ++i) ticket.Fields()[i]->SetValue(weighings.ValueAt(row, int(i)));
  const QString key = ticket.FieldByName(QStringLiteral("GUID"))->AsString();
  for (int n = 1; n <= 2; ++n) {
    const QString name = key + QStringLiteral("_%1.jpg").arg(n);
    QString file = PictureFolder() + name;
    // Looked up per picture, so _1 may come from the backup folder while _2 is still in the
    // picture folder.
    if (!QFileInfo(file).isFile()) file = TWeighingPictureFolder(key, siteCode).Backup() + name;
    if (QFileInfo(file).isFile()) ticket.FieldByName(QStringLiteral("PICTURE%1").arg(n))->SetAsString(file);
  }
  ticket.Post();
  ticket.MergeChangeLog();
  ticket.First();
}
