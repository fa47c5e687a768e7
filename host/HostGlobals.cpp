/*
 * Reads datasets, texts and the clock from properties of the host's main form. For the first two,
 * PublishedList turns a property into a list pointer and FindIn searches that list by object name.
 * A missing dataset or clock raises an exception, while a missing text gives an empty string.
 */
#include "host/HostGlobals.h"

#include "platform/base/Exception.h"
#include "platform/db/TClientDataSet.h"
#include "platform/ui/TApplication.h"
#include "host/VelmoraHostContract.h"

#include <QTime>
#include <QVariant>
#include <QWidget>

namespace {

// Index of the last hit of each lookup: the same names are asked for again and again.
int FGlobalCdsIndex = 0;
// Kept apart from the dataset index because the two lookups search different lists.
int FGlobalValueIndex = 0;

const TVelmoraObjectList *PublishedList(const char *property) {
  QWidget *mainForm = HostMainForm();
  if (!mainForm) return nullptr;
  const QVariant address = mainForm->property(property);
  if (!address.isValid()) return nullptr;
  // The property carries the list's address as a number, so the list stays the host's: it is read
  // in place and not freed here.
  return reinterpret_cast<const TVelmoraObjectList *>(static_cast<quintptr>(address.toLongLong()));
}

QObject *FindIn(const TVelmoraObjectList *list, const QString &name, int &lastIndex) {
  if (!list) return nullptr;
  auto matches = [&](int i) {
    const QObject *object = list->at(i);
    return object && object->objectName().compare(name, Qt::CaseInsensitive) == 0;
  };
  // The remembered index is only a hint. The list may have shrunk or changed since, so range and
  // name are checked again before it is used.
  if (lastIndex >= 0 && lastIndex < list->size() && matches(lastIndex)) return list->at(lastIndex);
  for (int i = 0; i < list->size(); ++i)
    if (matches(i)) {
      lastIndex = i;
      return list->at(i);
    }
  return nullptr;
}

}  // namespace

QWidget *HostMainForm() { return Application ? Application->MainForm() : nullptr; }

TClientDataSet *GetGlobalCds(const QString &name) {
  // An object of that name that is not a TClientDataSet becomes null in the cast and is reported
  // as missing too.
  auto *dataSet = qobject_cast<TClientDataSet *>(FindIn(PublishedList("GlobalCdsAddr"), name, FGlobalCdsIndex));
  if (!dataSet) throw Exception(QStringLiteral("全局数据集\"%1\"不存在！").arg(name));
  return dataSet;
}

QString GetGlobalValue(const QString &name) {
  const QObject *control = FindIn(PublishedList("GlobalValueAddr"), name, FGlobalValueIndex);
  return control ? control->property("text").toString() : QString();
}

QDateTime GetServerDateTime() {
  QWidget *mainForm = HostMainForm();
  const QVariant value = mainForm ? mainForm->property("ServerDateTime") : QVariant();
  if (!value.isValid()) throw Exception(QStringLiteral("主程序没有提供服务器时间！"));
  const QDateTime server = value.toDateTime();
  // Server time 10:15:42 with a local clock at 23:07:09 gives 10:15:09.
  const QTime minute(server.time().hour(), server.time().minute());
  return QDateTime(server.date(), minute).addSecs(QTime::currentTime().second());
}
