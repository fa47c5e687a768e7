#pragma once

#include "platform/ui/TFrame.h"

#include <QString>

#include <functional>

class QLabel;
class TDBGridEh;
class TDataSource;
class TPrintDBGridEh;
class TColumnEh;
struct TGridDrawState;

// The grid frame every window embeds: a grid over `DS` with sortable titles, record-count
// footers, a grid locked while its record is edited, and column widths and order kept in
// the module's ini file from one opening of the window to the next.
class TDataView : public TFrame {
  Q_OBJECT

public:
  explicit TDataView(QWidget *parent = nullptr);
  ~TDataView() override;

  TDBGridEh *DataViewGrid = nullptr;
  QLabel *Panel1 = nullptr;
  TPrintDBGridEh *DataViewPrint = nullptr;
  TDataSource *DS = nullptr;

  // The state-change handler of DS. A window that takes the event for itself assigns its
  // own handler here; it may still call DSStateChange from it.
  std::function<void(TDataSource *Sender)> OnDSStateChange;

  void DataViewGridDrawColumnCell(TDBGridEh *Sender, const QRect &Rect, int DataCol,
                                  TColumnEh *Column, const TGridDrawState &State);
  void DataViewGridTitleBtnClick(TDBGridEh *Sender, int ACol, TColumnEh *Column);
  void DSStateChange(TDataSource *Sender);

  void LoadColumnLayout(const QString &FileName);
  void SaveColumnLayout(const QString &FileName);

  // The frame's window is created when it is first shown and destroyed as its form is
  // about to be freed (or with the frame, whichever comes first); these run what the frame
  // does then. Each runs once. A layout that cannot be saved is reported once the deletion
  // is over.
  void WMCreate();
  void WMDestroy();

protected:
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QString IniFileName() const;
  QString SectionName() const;
  QWidget *Form() const;  // the window the frame sits on
  QString FSection;  // the section as it stood at creation, for a window already half freed
  bool FCreated = false;
  bool FDestroyed = false;
};
