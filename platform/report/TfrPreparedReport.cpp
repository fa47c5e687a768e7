/*
 * Searches the text of prepared pages and stores them as compact JSON that can be read back
 * without the template or its data. Saving and loading share the format name and version, and the
 * conversion of single objects is left to TfrJson. Failures in either direction surface as an
 * Exception naming the full path.
 */
#include "platform/report/TfrPreparedReport.h"

#include "platform/base/Exception.h"
#include "platform/report/TfrJson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace {
const QString FormatName = QStringLiteral("velmora-prepared-report");

// Only memos and bar codes are searched, ignoring case.
bool PageHolds(const TfrPreparedPage &page, const QString &text) {
  for (const TfrObject &o : page.Objects)
    if ((o.Type == TfrObjectType::Memo || o.Type == TfrObjectType::Barcode) &&
        o.Text.contains(text, Qt::CaseInsensitive))
      return true;
  return false;
}
}  // namespace

// Returns a page index from 0, or -1 when nothing matches or there is nothing to search.
int TfrPreparedReport::FindText(const QString &text, int fromPage) const {
  if (text.isEmpty() || Pages.empty()) return -1;
  const int count = Count();
  fromPage = std::clamp(fromPage, 0, count - 1);
  for (int i = 0; i < count; ++i) {
    // The search wraps round and tries the starting page first: with 3 pages and a start of 2, the
    // order is 2, 0, 1.
    const int page = (fromPage + i) % count;
    if (PageHolds(Pages[size_t(page)], text)) return page;
  }
  return -1;
}

void TfrPreparedReport::SaveToFile(const QString &fileName) const {
  QJsonArray pages;
  for (const TfrPreparedPage &page : Pages) {
    QJsonArray objects;
    for (const TfrObject &o : page.Objects) objects.append(TfrJson::FromObject(o));
    pages.append(QJsonObject{{QStringLiteral("width"), page.Size.width()},
                             {QStringLiteral("height"), page.Size.height()},
                             {QStringLiteral("objects"), objects}});
  }
  const QJsonObject root{{QStringLiteral("format"), FormatName},
                         {QStringLiteral("version"), Version},
                         {QStringLiteral("pages"), pages}};
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed save
  // leaves an existing file as it was.
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson(QJsonDocument::Compact)) < 0 ||
      !file.commit())
    throw Exception(QStringLiteral("文件\"%1\"无法保存：%2")
                        .arg(QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath()), file.errorString()));
}

TfrPreparedReport TfrPreparedReport::LoadFromFile(const QString &fileName) {
  const QString path = QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw Exception(QStringLiteral("文件\"%1\"无法读取：%2").arg(path, file.errorString()));
  TfrPreparedReport report;
  // Errors from parsing, from a page or from an object are caught together, to be thrown again
  // with the file's path in front.
  try {
    const QJsonObject root = TfrJson::ParseDocument(file.readAll(), FormatName, Version);
    for (const QJsonValue pageValue : root.value(QStringLiteral("pages")).toArray()) {
      const QJsonObject json = pageValue.toObject();
      TfrPreparedPage page;
      page.Size = QSizeF(json.value(QStringLiteral("width")).toDouble(), json.value(QStringLiteral("height")).toDouble());
      // A missing or non-numeric width or height reads as 0, which makes the size empty and is
      // refused here.
      if (page.Size.isEmpty()) throw Exception(QStringLiteral("页面大小无效"));
      for (const QJsonValue o : json.value(QStringLiteral("objects")).toArray())
        page.Objects.push_back(TfrJson::ToObject(o.toObject()));
      report.Pages.push_back(std::move(page));
    }
  } catch (const Exception &e) {
    throw Exception(QStringLiteral("文件\"%1\"格式错误：%2").arg(path, e.Message()));
  }
  return report;
}
