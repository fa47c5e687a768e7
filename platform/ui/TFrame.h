#pragma once

#include <QFrame>

// A reusable panel that owns the components placed on it: their component path runs
// through the frame's name to the window's.
class TFrame : public QFrame {
  Q_OBJECT

public:
  explicit TFrame(QWidget *parent = nullptr) : QFrame(parent) {}
};
