#include "platform/ini/IniFileProblem.h"

#include "platform/text/GbkCodec.h"

#include <QFile>
#include <QLocale>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SizeText(qint64 bytes) { return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat); }

}  // namespace

QString ReadIniFileBytes(const QString &fileName, QByteArray &bytes, bool &exists) {
  bytes.clear();
  exists = false;
  const QByteArray path = QFile::encodeName(fileName);
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer for ever.
  const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    exists = true;
    return QStringLiteral("无法读取（%1）").arg(QString::fromLocal8Bit(std::strerror(errno)));
  }
  exists = true;
  struct TClose {
    int Fd;
    ~TClose() { ::close(Fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return QStringLiteral("无法读取（%1）").arg(QString::fromLocal8Bit(std::strerror(errno)));
  if (S_ISDIR(st.st_mode)) return QStringLiteral("它是一个文件夹");
  if (!S_ISREG(st.st_mode)) return QStringLiteral("它不是普通文件");
  const auto tooLarge = [](qint64 size) {
    return QStringLiteral("它有 %1，超过了配置文件的上限 %2").arg(SizeText(size), SizeText(kIniFileSizeLimit));
  };
  if (st.st_size > kIniFileSizeLimit) return tooLarge(st.st_size);
  // One byte more than the limit tells a file that grew while being read.
  bytes.resize(qsizetype(st.st_size) + 1);
  qsizetype got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      bytes.clear();
      return QStringLiteral("无法读取（%1）").arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (n == 0) break;
    got += n;
    if (got > kIniFileSizeLimit) {
      bytes.clear();
      return tooLarge(got);
    }
  }
  bytes.truncate(got);
  if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) return QStringLiteral("它是 UTF-16 编码的，请存为 UTF-8");
  // Text has no control characters but tabs and line ends; anything else is not a text
  // file (UTF-16 without a byte-order mark shows its zero bytes here too).
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7F) return QStringLiteral("它不是文本文件");
  }
  return {};
}

bool IsIniGbkMark(QByteArrayView line) {
  QByteArray compact;
  for (char c : line)
    if (c != ' ' && c != '\t' && c != '\r') compact += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return compact == ";charset=gbk";
}

QString DecodeIniText(const QByteArray &bytes, QString &text, bool &gbk, bool &bom) {
  bom = bytes.startsWith("\xEF\xBB\xBF");
  const QByteArrayView body = QByteArrayView(bytes).sliced(bom ? 3 : 0);
  const qsizetype firstEnd = body.indexOf('\n');
  const bool gbkMarked = !bom && IsIniGbkMark(body.first(firstEnd < 0 ? body.size() : firstEnd));
  gbk = gbkMarked;
  if (!gbk) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = utf8.decode(body);
    gbk = !bom && utf8.hasError();
    if (bom && utf8.hasError()) {
      text.clear();
      return QStringLiteral("它以 UTF-8 标记开头，内容却不是 UTF-8 文本");
    }
  }
  if (gbk) {
    // Never after a byte-order mark: the bytes are the whole body (and no copy of a file that
    // may hold passwords is left unwiped).
    text = GbkCodec::ToUnicode(bytes);
    if (text.contains(QChar::ReplacementCharacter)) {
      text.clear();
      return gbkMarked ? QStringLiteral("它标明是 GBK，内容却不是 GBK 文本") : QStringLiteral("它既不是 UTF-8 也不是 GBK 文本");
    }
  }
  return {};
}

QString IniFileProblem(const QString &fileName) {
  QByteArray bytes;
  bool exists = false;
  if (QString problem = ReadIniFileBytes(fileName, bytes, exists); !problem.isEmpty() || !exists) return problem;
  QString text;
  bool gbk = false, bom = false;
  return DecodeIniText(bytes, text, gbk, bom);
}
