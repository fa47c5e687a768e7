#pragma once

#include <QString>
#include <QWidget>

struct TfrPreparedPage;

// One prepared page drawn at a zoom factor (1.0: the paper's real size on the screen),
// with the memos holding the searched text marked.
class TfrPreviewView : public QWidget {
  Q_OBJECT

public:
  explicit TfrPreviewView(QWidget *parent = nullptr);

  void SetPage(const TfrPreparedPage *page);
  double Zoom() const { return FZoom; }
  void SetZoom(double zoom);
  void SetHighlight(const QString &text);

  // Pixels per millimetre at zoom 1.
  double ScreenDotsPerMm() const { return logicalDpiX() / 25.4; }
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  static constexpr int Border = 12;
  const TfrPreparedPage *FPage = nullptr;
  double FZoom = 1.0;
  QString FHighlight;
};
