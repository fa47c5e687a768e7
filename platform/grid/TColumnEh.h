#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

class TDataSource;
class TDBGridEh;

enum class TFooterValueType { fvtNon, fvtStaticText, fvtSum, fvtCount };

// One footer cell of a column; footer row i of the grid shows footer i of each column.
struct TColumnFooterEh {
  TFooterValueType ValueType = TFooterValueType::fvtNon;
  QString Value;  // the static text
  Qt::Alignment Alignment = Qt::AlignLeft;
};

enum class TSortMarker { smNone, smAscending, smDescending };

// A column of the drop-down list of a lookup column.
struct TDropDownColumnEh {
  QString FieldName;
  QString Title;
  int Width = 64;
};

// A drop-down list over another data source: choosing a row writes its KeyField into the
// column's field.
struct TColumnDropDownEh {
  TDataSource *ListSource = nullptr;
  QString KeyField;
  std::vector<TDropDownColumnEh> Columns;
};

// A grid column: what it shows, how wide, where its title and footers stand. Every setter
// tells the grid, so a change shows at once.
class TColumnEh {
public:
  explicit TColumnEh(TDBGridEh *grid, int section);

  TDBGridEh *Grid() const { return FGrid; }
  // The model column of this column; fixed for its life, unlike its display position.
  int Section() const { return FSection; }

  const QString &FieldName() const { return FFieldName; }
  void SetFieldName(const QString &name);

  // Lines of a multi-line title are separated by "\n" or "|".
  const QString &TitleCaption() const { return FTitleCaption; }
  void SetTitleCaption(const QString &caption);
  QStringList TitleLines() const;
  Qt::Alignment TitleAlignment() const { return FTitleAlignment; }
  void SetTitleAlignment(Qt::Alignment alignment);

  int Width() const { return FWidth; }
  void SetWidth(int width);
  bool Visible() const { return FVisible; }
  void SetVisible(bool visible);
  Qt::Alignment Alignment() const { return FAlignment; }
  void SetAlignment(Qt::Alignment alignment);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly);

  // Display position among all columns, hidden ones included.
  int Index() const;
  void SetIndex(int index);

  const QStringList &PickList() const { return FPickList; }
  void SetPickList(const QStringList &items);

  const TColumnDropDownEh &DropDown() const { return FDropDown; }
  void SetDropDown(const TColumnDropDownEh &dropDown);
  bool EllipsisButton() const { return FEllipsisButton; }
  void SetEllipsisButton(bool on);

  // Title buttons sort on a click; sort marks are set by the grid.
  bool TitleButton() const { return FTitleButton; }
  void SetTitleButton(bool on);
  TSortMarker SortMarker() const { return FSortMarker; }
  int SortIndex() const { return FSortIndex; }  // 1-based place in a multi-column sort, 0 none

  int FooterCount() const { return int(FFooters.size()); }
  const TColumnFooterEh &Footer(int i) const { return FFooters.at(size_t(i)); }
  void AddFooter(TFooterValueType type, const QString &value = {},
                 Qt::Alignment alignment = Qt::AlignLeft);
  void SetFooter(int i, const TColumnFooterEh &footer);
  void ClearFooters();

private:
  friend class TDBGridEh;
  void Changed(bool layout);

  TDBGridEh *FGrid;
  int FSection;
  QString FFieldName;
  QString FTitleCaption;
  Qt::Alignment FTitleAlignment = Qt::AlignCenter;
  int FWidth = 64;
  bool FVisible = true;
  Qt::Alignment FAlignment = Qt::AlignLeft;
  bool FReadOnly = false;
  QStringList FPickList;
  TColumnDropDownEh FDropDown;
  bool FEllipsisButton = false;
  bool FTitleButton = false;
  TSortMarker FSortMarker = TSortMarker::smNone;
  int FSortIndex = 0;
  std::vector<TColumnFooterEh> FFooters;
};
