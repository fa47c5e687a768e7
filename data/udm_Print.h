#pragma once

#include <QObject>
#include <QString>

// Report printing. For now it holds the header values every printout shows, read once
// from the host's global values at start-up and never refreshed.
class Tdm_Print : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString FSite MEMBER FSite CONSTANT)
  Q_PROPERTY(QString FEmployeeName MEMBER FEmployeeName CONSTANT)
  Q_PROPERTY(QString FEmployeeCode MEMBER FEmployeeCode CONSTANT)
  Q_PROPERTY(QString FCompanyName MEMBER FCompanyName CONSTANT)

public:
  explicit Tdm_Print(QObject *owner = nullptr);
  ~Tdm_Print() override;

  QString FSite;
  QString FEmployeeName;
  QString FEmployeeCode;
  QString FCompanyName;
};

extern Tdm_Print *dm_Print;
