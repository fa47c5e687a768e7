#pragma once

#include "platform/report/TfrPageSettings.h"

#include <QDialog>

class QComboBox;
class QDoubleSpinBox;

// The designer's page setup ("frPageSetup"): the paper by name in cbbPaperSize (A4, A5, B5,
// Letter, or "自定义" with edtPageWidth and edtPageHeight, the sheet held upright),
// cbbOrientation ("纵向", "横向") and the margins edtMarginLeft, edtMarginTop,
// edtMarginRight and edtMarginBottom (mm). It opens without blocking, so a script can fill it
// in; btnOK takes margins that leave some paper (otherwise it says so and stays open).
class TfrPageSetupDialog : public QDialog {
  Q_OBJECT

public:
  TfrPageSetupDialog(const TfrPageSettings &page, QWidget *parent);
  ~TfrPageSetupDialog() override;

  // The page as the controls stand.
  TfrPageSettings Page() const;

private:
  void PaperChanged();

  QComboBox *cbbPaperSize;
  QComboBox *cbbOrientation;
  QDoubleSpinBox *edtPageWidth, *edtPageHeight;
  QDoubleSpinBox *edtMarginLeft, *edtMarginTop, *edtMarginRight, *edtMarginBottom;
};
