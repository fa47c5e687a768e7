#include "platform/ini/IniFileProblem.h"

#include "platform/text/GbkCodec.h"

#include <QFile>
#include <QFileInfo>

QString IniFileProblem(const QString &fileName) {
  const QFileInfo info(fileName);
  if (!info.exists()) return {};
  if (info.isDir()) return QStringLiteral("它是一个文件夹");
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("无法读取（%1）").arg(file.errorString());
  const QByteArray bytes = file.readAll();
  if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
    return QStringLiteral("它是 UTF-16 编码的，请存为 UTF-8");
  // Text has no control characters but tabs and line ends; anything else is not a text
  // file (UTF-16 without a byte-order mark shows its zero bytes here too).
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7F)
      return QStringLiteral("它不是文本文件");
  }
  if (!GbkCodec::IsValidUtf8(bytes) && GbkCodec::ToUnicode(bytes).contains(QChar::ReplacementCharacter))
    return QStringLiteral("它既不是 UTF-8 也不是 GBK 文本");
  return {};
}
