/*
 * Reads, writes and searches report templates, stored as JSON with the page, the bands and an
 * optional list of field names. ToJson and FromJson are the two halves of that format and have to
 * change together. LoadFromFile and SaveToFile add the file handling around them and put the full
 * path into their errors.
 */
#include "platform/report/TfrTemplate.h"

#include "platform/base/Exception.h"
#include "platform/report/TfrJson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSaveFile>

namespace {
const QString FormatName = QStringLiteral("velmora-report");
}

// Names match without regard to case, and the first in band order wins. The pointer leads into
// Bands, so do not keep it across adding or removing bands or objects.
TfrObject *TfrTemplate::FindObject(const QString &name) {
  for (TfrBand &band : Bands)
    for (TfrObject &object : band.Objects)
      if (object.Name.compare(name, Qt::CaseInsensitive) == 0) return &object;
  return nullptr;
}

const TfrObject *TfrTemplate::FindObject(const QString &name) const {
  return const_cast<TfrTemplate *>(this)->FindObject(name);
}

// Takes the lowest free number from 1, filling gaps: with Memo1 and memo3 present, the base "Memo"
// gives Memo2.
QString TfrTemplate::UniqueObjectName(const QString &base) const {
  for (int n = 1;; ++n) {
    const QString name = base + QString::number(n);
    if (!FindObject(name)) return name;
  }
}

QByteArray TfrTemplate::ToJson() const {
  QJsonArray bands;
  for (const TfrBand &band : Bands) bands.append(TfrJson::FromBand(band));
  QJsonObject root{{QStringLiteral("format"), FormatName},
                   {QStringLiteral("version"), Version},
                   {QStringLiteral("page"), TfrJson::FromPage(Page)},
                   {QStringLiteral("bands"), bands}};
  // Written only when there are names; FromJson takes a missing or null entry as an empty list.
  if (!Fields.isEmpty()) root.insert(QStringLiteral("fields"), QJsonArray::fromStringList(Fields));
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

TfrTemplate TfrTemplate::FromJson(const QByteArray &bytes) {
  const QJsonObject root = TfrJson::ParseDocument(bytes, FormatName, Version);
  TfrTemplate result;
  result.Page = TfrJson::ToPage(root.value(QStringLiteral("page")).toObject());
  const QJsonValue bands = root.value(QStringLiteral("bands"));
  // Unlike "fields", the bands must be there, though the array may be empty. The result is a local
  // object, so a throw leaves no half-read template with the caller.
  if (!bands.isArray()) throw Exception(QStringLiteral("缺少区段列表\"bands\""));
  for (const QJsonValue band : bands.toArray()) {
    if (!band.isObject()) throw Exception(QStringLiteral("区段应为 JSON 对象"));
    result.Bands.push_back(TfrJson::ToBand(band.toObject()));
  }
  const QJsonValue fields = root.value(QStringLiteral("fields"));
  if (!fields.isUndefined() && !fields.isNull()) {
    if (!fields.isArray()) throw Exception(QStringLiteral("字段列表\"fields\"应为数组"));
    for (const QJsonValue field : fields.toArray()) {
      if (!field.isString()) throw Exception(QStringLiteral("字段列表\"fields\"只能含文本"));
      result.Fields << field.toString();
    }
  }
  return result;
}

TfrTemplate TfrTemplate::LoadFromFile(const QString &fileName) {
  const QString path = QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
  QFile file(fileName);
  if (!file.exists()) throw Exception(QStringLiteral("报表文件\"%1\"不存在！").arg(path));
  const QFileInfo info(fileName);
  // Parsing takes tens of times the file's size: a damaged or foreign file over the limit
  // is refused before it is read (and a FIFO would never end).
  const auto tooLarge = [&path](qint64 size) {
    const QLocale c = QLocale::c();
    return Exception(QStringLiteral("报表文件\"%1\"有 %2，超过了报表模板的上限 %3")
                         .arg(path, c.formattedDataSize(size, 1, QLocale::DataSizeTraditionalFormat),
                              c.formattedDataSize(SizeLimit, 1, QLocale::DataSizeTraditionalFormat)));
  };
  // Checked before open, which could itself block on a pipe.
  if (!info.isFile()) throw Exception(QStringLiteral("报表文件\"%1\"不是普通文件").arg(path));
  if (info.size() > SizeLimit) throw tooLarge(info.size());
  if (!file.open(QIODevice::ReadOnly))
    throw Exception(QStringLiteral("报表文件\"%1\"无法读取：%2").arg(path, file.errorString()));
  // One byte more than allowed is asked for, because the file may have grown since its size was
  // checked: a file exactly at the limit passes, one byte over is refused.
  const QByteArray bytes = file.read(SizeLimit + 1);
  if (bytes.size() > SizeLimit) throw tooLarge(bytes.size());
  // The errors of FromJson do not know the file, so they are thrown again with its path in front
  // of the reason.
  try {
    return FromJson(bytes);
  } catch (const Exception &e) {
    throw Exception(QStringLiteral("报表文件\"%1\"格式错误：%2").arg(path, e.Message()));
  }
}

void TfrTemplate::SaveToFile(const QString &fileName) const {
  const QString path = QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
  // Makes the missing folders; if that fails, the open below fails and reports it.
  QDir().mkpath(QFileInfo(fileName).absolutePath());
  QSaveFile file(fileName);
  // QSaveFile writes to a temporary file and replaces the target only in commit, so a failure
  // before that leaves the earlier template whole. The short-circuit order keeps commit from
  // running after a failed write.
  if (!file.open(QIODevice::WriteOnly) || file.write(ToJson()) < 0 || !file.commit())
    throw Exception(QStringLiteral("报表文件\"%1\"无法保存：%2").arg(path, file.errorString()));
}
