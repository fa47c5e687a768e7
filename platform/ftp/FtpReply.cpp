/*
 * Picks the last reply out of the lines received and reads the directory or size it carries,
 * reporting a reply of another form as false.
 */
#include "platform/ftp/FtpReply.h"

namespace FtpReply {

QString LastReplyOf(const QStringList &lines) {
  if (lines.isEmpty()) return QString();
  qsizetype first = lines.size() - 1;
  // For a last line "226 Done" the opener is "226-"; if none turns up, the last line is the whole
  // reply.
  const QString opener = lines.back().left(3) + QLatin1Char('-');
  for (qsizetype i = first - 1; i >= 0; --i) {
    if (lines[i].startsWith(opener)) {
      first = i;
      break;
    }
    if (lines[i].size() >= 4 && lines[i][3] == QLatin1Char(' ') && lines[i].left(3).toInt() > 0)
      break;  // the end of an earlier reply
  }
  return lines.mid(first).join(QLatin1Char('\n'));
}

bool CurrentDirOf(const QString &reply, QString &dir) {
  const qsizetype open = reply.indexOf(QLatin1Char('"'));
  if (!reply.startsWith(QLatin1String("257")) || open < 0) return false;
  // When the closing quote is missing, dir keeps the text read so far although the result is
  // false.
  dir.clear();
  for (qsizetype i = open + 1; i < reply.size(); ++i) {
    if (reply[i] == QLatin1Char('"')) {
      if (i + 1 < reply.size() && reply[i + 1] == QLatin1Char('"')) {
        dir += QLatin1Char('"');
        ++i;
        continue;
      }
      return true;
    }
    dir += reply[i];
  }
  return false;
}

bool SizeOf(const QString &reply, std::int64_t &size) {
  if (!reply.startsWith(QLatin1String("213 "))) return false;
  bool ok = false;
  size = reply.mid(4).trimmed().toLongLong(&ok);
  return ok;
}

}  // namespace FtpReply
