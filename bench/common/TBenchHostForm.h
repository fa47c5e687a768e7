#pragma once

// The host main form the window benchmarks run the real plug-in under: it publishes the
// site list, the operator's site and name, no fee routine ("CalcPrice" 0: the window says so
// once and goes on) and the server's time, as velmora-host does.
#include "host/VelmoraHostContract.h"
#include "platform/db/TClientDataSet.h"
#include "platform/server/TSqlServer.h"

#include <QDateTime>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>

#include <utility>

class TBenchHostForm : public QMainWindow {
  Q_OBJECT
  Q_PROPERTY(qlonglong GlobalCdsAddr READ GlobalCdsAddr)
  Q_PROPERTY(qlonglong GlobalValueAddr READ GlobalValueAddr)
  Q_PROPERTY(QDateTime ServerDateTime READ ServerDateTime)

public:
  explicit TBenchHostForm(TSqlServer *server) : FServer(server) {
    setCentralWidget(new QMdiArea(this));
    resize(1280, 800);
    auto *sites = new TClientDataSet(this);
    sites->setObjectName(QStringLiteral("AllSite"));
    sites->LoadFromPacket(server->Open(QStringLiteral("select SITE_CODE, SITE_NAME, SUPERIOR_SITE from TAB_SITE")));
    Cds.append(sites);
    const std::pair<const char *, const char *> values[] = {
        {"site", "广州天河站"}, {"employeeName", "张三"}, {"CalcPrice", "0"}};
    for (const auto &[name, text] : values) {
      auto *edit = new QLineEdit(this);
      edit->setObjectName(QLatin1String(name));
      edit->setText(QString::fromUtf8(text));
      edit->hide();
      Values.append(edit);
    }
  }
  qlonglong GlobalCdsAddr() const { return qlonglong(reinterpret_cast<quintptr>(&Cds)); }
  qlonglong GlobalValueAddr() const { return qlonglong(reinterpret_cast<quintptr>(&Values)); }
  QDateTime ServerDateTime() const { return FServer->ServerDateTime(); }
  Q_INVOKABLE void ResetSearch(QObject *) {}

  TVelmoraObjectList Cds;
  TVelmoraObjectList Values;

private:
  TSqlServer *FServer;
};
