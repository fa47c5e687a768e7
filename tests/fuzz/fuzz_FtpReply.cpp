// The FTP reply reader over any lines a server may send: the last reply is a whole tail of
// the exchange ending in its last line, and what a 257 or 213 reply gives reads back the
// same when written as a server writes it.
#include "platform/ftp/FtpReply.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A broken promise of the code under test: says which, then aborts as the fuzzers expect.
static void Check(bool holds, const char *what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString &line : lines)
    while (line.endsWith(QLatin1Char('\r'))) line.chop(1);
  // Some exchanges as servers send them: a multi-line reply closing an earlier one.
  if (size > 0 && data[0] % 3 == 0) lines.prepend(QStringLiteral("220 ready"));
  if (size > 0 && data[0] % 5 == 0) lines.insert(lines.size() / 2, lines.back().left(3) + QStringLiteral("-more"));

  const QString last = FtpReply::LastReplyOf(lines);
  const QString joined = lines.join(QLatin1Char('\n'));
  Check(joined.endsWith(last), "the last reply is a tail of the exchange");
  Check(lines.isEmpty() || lines.back().isEmpty() || last.endsWith(lines.back()), "the last reply ends in the last line");

  for (const QString &line : lines + QStringList{last}) {
    QString dir;
    if (FtpReply::CurrentDirOf(line, dir)) {
      QString quoted = dir;
      quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
      QString again;
      Check(FtpReply::CurrentDirOf(QStringLiteral("257 \"%1\" is the current directory").arg(quoted), again) &&
                again == dir,
            "a 257 reply reads back");
    }
    std::int64_t bytes = 0;
    if (FtpReply::SizeOf(line, bytes)) {
      std::int64_t again = -1;
      Check(FtpReply::SizeOf(QStringLiteral("213 %1").arg(bytes), again) && again == bytes, "a 213 reply reads back");
    }
  }
  return 0;
}
