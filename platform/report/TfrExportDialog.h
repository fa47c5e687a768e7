#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>

class QComboBox;
class QLineEdit;
class TfrExportFilter;
class TfrPreparedReport;

// Chooses an exporter and a file, then exports. It opens without blocking, so a script
// can fill it in: cbbFormat (the exporter's caption), edtFileName, btnOK. A failed export
// shows its message and leaves the dialog open for another try.
class TfrExportDialog : public QDialog {
  Q_OBJECT

public:
  TfrExportDialog(const TfrPreparedReport &report, const QList<TfrExportFilter *> &filters, QWidget *parent);
  ~TfrExportDialog() override;

  TfrExportFilter *CurrentFilter() const;
  // Exports with the chosen filter; true when written.
  bool ExportNow();

private:
  void FormatChanged();
  void Browse();

  const TfrPreparedReport &FReport;
  QList<QPointer<TfrExportFilter>> FFilters;
  QComboBox *cbbFormat;
  QLineEdit *edtFileName;
};
