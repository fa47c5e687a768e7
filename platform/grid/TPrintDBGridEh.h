#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>

class QPagedPaintDevice;
class TDBGridEh;

// Prints what a grid shows: its visible columns in display order with their titles, every
// row in the grid's order and the footer rows, under a page header and over a page footer.
// Columns wider than the page together are scaled down to fit it.
class TPrintDBGridEh : public QObject {
  Q_OBJECT

public:
  enum class TLineType { ltNone, ltSingle, ltDouble };

  struct TPageBand {
    QFont Font;
    QStringList CenterText;
    TLineType LineType = TLineType::ltNone;
  };

  explicit TPrintDBGridEh(QObject *owner = nullptr);

  TDBGridEh *DBGridEh() const { return FGrid; }
  void SetDBGridEh(TDBGridEh *grid) { FGrid = grid; }

  // Page margins in millimetres.
  double LeftMargin = 10, TopMargin = 10, RightMargin = 10, BottomMargin = 10;
  TPageBand PageHeader;
  TPageBand PageFooter;

  // Returns the number of pages printed. Throws Exception without a grid or a device that
  // cannot be painted on.
  int Print(QPagedPaintDevice &device);
  int PrintToPdf(const QString &fileName);

private:
  TDBGridEh *FGrid = nullptr;
};
