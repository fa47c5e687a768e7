/*
 * Adds, lists and deletes rows of TAB_Pic_Computer and supplies the demo row for seeding. Run
 * picks a handler from the first argument. Add and SeedDemo each fill a TPictureComputer with
 * plain text and hand it to Store, which encrypts the six FTP settings and inserts the row; List
 * reads the rows back and decrypts them. The kFtpSettings table drives the accepted options, the
 * encryption, the header and the cells, so these keep one order. The key text is fetched before
 * any prompt or insert, and Remove works without it.
 */
#include "tools/admin/PictureComputerCommand.h"

#include "common/Des.h"
#include "common/SettingsKey.h"
#include "platform/base/Exception.h"
#include "tools/admin/TSeedCommand.h"

#include <QFile>
#include <QMap>
#include <QVariantMap>

#include <iterator>
#include <limits>


namespace {

const QString kTable = QStringLiteral("TAB_Pic_Computer");
const QString kId = QStringLiteral("COMPUTER_ID");

// The FTP settings in column order, each stored as DES hex text.
struct TFtpSetting {
  const char *Column;
  // The null marker does double duty: Add leaves the setting out of its options, and List masks
  // the value when printing.
  const char *Option;  // nullptr: read from standard input
  const char *Title;
};
// An entry with an Option is picked up by Add, Store and List without further code, but SeedDemo's
// map needs it too, or Store encrypts an empty string for it. A second entry without an Option
// would need its own read in Add, which fills FTPPASSWORD by name.
const TFtpSetting kFtpSettings[] = {
    {"FTPADDRESS", "--ftp-host", "FTP_HOST"},    {"FTPUSER", "--ftp-user", "FTP_USER"},
    {"FTPPASSWORD", nullptr, "FTP_PASSWORD"},   {"FTPPORT", "--ftp-port", "FTP_PORT"},
    {"FTPMAXFILESIZE", "--ftp-max-size", "FTP_MAX_SIZE"}, {"FTPDIR", "--ftp-dir", "FTP_DIR"},
};

// Holds plain text until Store encrypts Ftp and turns InUse into a number.
struct TPictureComputer {
  QString Name, Id, InUse = QStringLiteral("1");
  QMap<QString, QString> Ftp;  // column -> plain value
};

// Both bounds are allowed: with 1 to 65535, "65535" passes while "0", "65536" and "21x" throw.
void RequireNumber(const QString &value, const QString &option, qint64 low, qint64 high) {
  bool ok = false;
  const qint64 n = value.toLongLong(&ok);
  // toLongLong ignores surrounding spaces, so " 21" would convert. It is refused because the text
  // itself is stored, not n.
  if (!ok || n < low || n > high || value.trimmed() != value)
    throw Exception(QStringLiteral("%1 应为 %2 到 %3 之间的整数：%4").arg(option).arg(low).arg(high).arg(value));
}

QString KeyText(TAdminContext &context) {
  // A phrase in a file others can read was warned about before the command ran.
  return SettingsKey::KeyText(SettingsKey::LoadPhrase(context.StationFolder));
}

// False when a picture computer of that ID is already there.
bool Store(TSqlServer &server, const TPictureComputer &computer, const QString &keyText) {
  QVariantMap row{{QStringLiteral("COMPUTER_NAME"), computer.Name},
                  {kId, computer.Id},
                  {QStringLiteral("BL_USER"), computer.InUse.toLongLong()}};
  for (const TFtpSetting &s : kFtpSettings) {
    const QString column = QLatin1StringView(s.Column);
    try {
      // A column missing from the map is encrypted as an empty string, not skipped, so the row
      // carries all six settings.
      row.insert(column, EncryptToHex(computer.Ftp.value(column), keyText));
    } catch (const Exception &e) {
      // The title goes in front so that the user can tell which of the six settings failed.
      throw Exception(QStringLiteral("%1：%2").arg(QLatin1StringView(s.Title), e.Message()));
    }
  }
  // Bound values through the change log; nothing typed reaches the SQL text.
  return TSeedCommand::InsertMissing(server, kTable, kId, {row}) > 0;
}


// Control characters (a row read under the wrong phrase is full of them) print escaped.
QString Printable(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    // Doubling the backslash keeps the output unambiguous: a real tab prints as \t, a typed
    // backslash and t as \\t. Tabs and line breaks must not pass raw, since List separates cells
    // and rows with them. Other control characters become two hex digits, so 0x1b prints as \x1b.
    if (c == QLatin1Char('\\')) out += QLatin1String("\\\\");
    else if (c == QLatin1Char('\t')) out += QLatin1String("\\t");
    else if (c == QLatin1Char('\n')) out += QLatin1String("\\n");
    else if (c == QLatin1Char('\r')) out += QLatin1String("\\r");
    else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
      out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else out += c;
  }
  return out;
}

// Works from cheap checks to lasting effects: options, key, password, connection, insert. A
// mistyped option is thus reported before the user is asked for a password.
int Add(const QStringList &arguments, TAdminContext &context) {
  QStringList known{QStringLiteral("--name"), QStringLiteral("--id"), QStringLiteral("--in-use")};
  for (const TFtpSetting &s : kFtpSettings)
    if (s.Option) known << QLatin1StringView(s.Option);
  // Tested ahead of ParseOptions, which would call the option unknown without saying where the
  // password is read from.
  if (arguments.contains(QStringLiteral("--password")) || arguments.contains(QStringLiteral("--ftp-password")))
    throw Exception(QStringLiteral("FTP 密码只从标准输入读取，不能写在命令行上"));
  const QMap<QString, QString> options = ParseOptions(arguments, known);

  TPictureComputer computer;
  computer.Name = RequireOption(options, QStringLiteral("--name"));
  computer.Id = RequireOption(options, QStringLiteral("--id"));
  // The default applies when the option is absent; "--in-use=" yields an empty value and fails the
  // check below.
  computer.InUse = options.value(QStringLiteral("--in-use"), QStringLiteral("1"));
  if (computer.InUse != QLatin1StringView("0") && computer.InUse != QLatin1StringView("1"))
    throw Exception(QStringLiteral("--in-use 应为 0 或 1"));
  // The five settings with an Option are mandatory and may not be empty; the password joins the
  // map further down.
  for (const TFtpSetting &s : kFtpSettings)
    if (s.Option) computer.Ftp.insert(QLatin1StringView(s.Column), RequireOption(options, QLatin1StringView(s.Option)));
  RequireNumber(computer.Ftp.value(QStringLiteral("FTPPORT")), QStringLiteral("--ftp-port"), 1, 65535);
  RequireNumber(computer.Ftp.value(QStringLiteral("FTPMAXFILESIZE")), QStringLiteral("--ftp-max-size"), 0,
                std::numeric_limits<qint32>::max());

  // The key first: without it, asking for the password would be wasted typing.
  const QString keyText = KeyText(context);
  // An empty line is accepted as an empty password; input that ends before a single byte throws.
  computer.Ftp.insert(QStringLiteral("FTPPASSWORD"), ReadSecretLine(context, QStringLiteral("FTP 密码")));
  auto server = context.Connect();
  // A taken ID is an error here, while SeedDemo treats the same result as nothing to do.
  if (!Store(*server, computer, keyText))
    throw Exception(QStringLiteral("已有 ID 为 %1 的图片服务器").arg(computer.Id));
  *context.Out << QStringLiteral("已添加图片计算机 %1\n").arg(computer.Id);
  return 0;
}

// Prints every row even when some cannot be decrypted, then returns 1 if there were any such rows.
// An empty table gives the header alone and 0.
int List(const QStringList &arguments, TAdminContext &context) {
  if (!arguments.isEmpty()) throw Exception(QStringLiteral("list 不带参数"));
  const QString keyText = KeyText(context);
  auto server = context.Connect();
  const TDataPacket packet = server->Open(QStringLiteral("select * from TAB_Pic_Computer order by COMPUTER_ID"));
  // "select *" leaves the column order to the table, so positions are looked up by name. A missing
  // column here throws before the header is printed.
  const qsizetype id = ColumnIndex(packet, kTable, kId), name = ColumnIndex(packet, kTable, QStringLiteral("COMPUTER_NAME")),
                  inUse = ColumnIndex(packet, kTable, QStringLiteral("BL_USER"));
  QStringList header{QStringLiteral("COMPUTER_ID"), QStringLiteral("COMPUTER_NAME"), QStringLiteral("BL_USER")};
  for (const TFtpSetting &s : kFtpSettings) header << QLatin1StringView(s.Title);
  *context.Out << header.join(QLatin1Char('\t')) << '\n';
  // DES under another key still yields bytes; the port and size, always decimal numbers,
  // tell whether a row was stored under this key.
  auto readable = [&](const TRow &row) {
    // Both values must parse, since bytes from a wrong key might look like a number once by
    // chance. Empty text is not a number either.
    for (const char *column : {"FTPPORT", "FTPMAXFILESIZE"}) {
      try {
        bool number = false;
        DecryptFromHex(row[size_t(ColumnIndex(packet, kTable, QLatin1StringView(column)))].toString(), keyText).toLongLong(&number);
        if (!number) return false;
      } catch (const Exception &) {
        return false;
      }
    }
    return true;
  };
  int unreadable = 0;
  for (const TRow &row : packet.Rows) {
    QStringList cells{Printable(row[size_t(id)].toString()), Printable(row[size_t(name)].toString()),
                      row[size_t(inUse)].toString()};
    if (!readable(row)) {
      ++unreadable;
      // One placeholder for each setting keeps the row as wide as the header, and the ID in front
      // still tells which row to remove.
      for (qsizetype i = 0; i < qsizetype(std::size(kFtpSettings)); ++i) cells << QStringLiteral("<无法用此密钥读取>");
      *context.Out << cells.join(QLatin1Char('\t')) << '\n';
      continue;
    }
    for (const TFtpSetting &s : kFtpSettings) {
      const QString hex = row[size_t(ColumnIndex(packet, kTable, QLatin1StringView(s.Column)))].toString();
      QString plain;
      try {
        plain = DecryptFromHex(hex, keyText);
      } catch (const Exception &) {
        // Reached when port and size were readable but another setting is not. Just this cell is
        // replaced, and the row does not count towards the exit status.
        cells << QStringLiteral("<不是DES十六进制文本>");
        continue;
      }
      // The mask has a fixed width, so it does not give away the password's length; an empty cell
      // shows that no password is set.
      if (s.Option == nullptr) plain = plain.isEmpty() ? QString() : QStringLiteral("********");
      cells << Printable(plain);
    }
    *context.Out << cells.join(QLatin1Char('\t')) << '\n';
  }
  if (unreadable > 0) {
    if (context.Err)
      *context.Err << QStringLiteral("%1 台图片服务器的 FTP 设置无法用当前的设置密钥短语读取：它们是用另一个密钥短语保存的\n")
                          .arg(unreadable);
    return 1;
  }
  return 0;
}

// Needs no key, so a row saved under a lost phrase can still be deleted and added again.
int Remove(const QStringList &arguments, TAdminContext &context) {
  const QMap<QString, QString> options = ParseOptions(arguments, {QStringLiteral("--id")});
  const QString computerId = RequireOption(options, QStringLiteral("--id"));
  auto server = context.Connect();
  if (DeleteRowsByKey(*server, kTable, kId, computerId) == 0) throw Exception(QStringLiteral("没有 ID 为 %1 的图片服务器").arg(computerId));
  *context.Out << QStringLiteral("已删除图片计算机 %1\n").arg(computerId);
  return 0;
}

}  // namespace

QString TPictureComputerCommand::Summary() const {
  return QStringLiteral("添加、列出或删除图片计算机（FTP 设置加密保存）");
}

QString TPictureComputerCommand::Help() const {
  return QStringLiteral(
      "用法：velmora-admin [--db URL] [--home DIR] picture-computer add --name 名称 --id 编号\n"
      "          --ftp-host 主机 --ftp-user 用户 --ftp-port 端口 --ftp-max-size N --ftp-dir 目录\n"
      "          [--in-use 0|1]  < 密码\n"
      "      velmora-admin ... picture-computer list\n"
      "      velmora-admin ... picture-computer remove --id 编号\n\n"
      "维护 TAB_Pic_Computer。add 从标准输入读一行作为 FTP 密码（从不取自命令行；在终端上\n"
      "输入时不回显），并用设置密钥把六项 FTP 设置存为 DES 十六进制文本。--in-use 默认为 1\n"
      "（提供给各站点）。list 以制表符分隔列出各行，FTP 设置已解密，密码以掩码显示。\n"
      "remove 删除该编号的行。\n\n"
      "设置密钥短语取自 VELMORA_SETTINGS_KEY，没有时取自站点文件夹中 velmora.ini 的\n"
      "[Upload] SettingsKey；没有内置值。它必须与各站点解密所用的短语相同。\n");
}

int TPictureComputerCommand::Run(const QStringList &arguments, TAdminContext &context) {
  // value(0) and mid(1) accept an empty list, so the bare command falls through to the help text
  // and status 2.
  const QString action = arguments.value(0);
  const QStringList rest = arguments.mid(1);
  if (action == QLatin1StringView("add")) return Add(rest, context);
  if (action == QLatin1StringView("list")) return List(rest, context);
  if (action == QLatin1StringView("remove")) return Remove(rest, context);
  *context.Err << Help();
  return 2;
}

void TPictureComputerCommand::SeedDemo(TSqlServer &server, TAdminContext &context) {
  QString keyText;
  // A missing key skips the demo row with a message and lets the rest of the seeding go on.
  // Exceptions from Store are not caught here.
  try {
    keyText = KeyText(context);
  } catch (const Exception &e) {
    *context.Err << QStringLiteral("未添加演示图片服务器：%1\n").arg(e.Message());
    return;
  }
  // The demo FTP server is an anonymous one on this machine unless the demo says otherwise;
  // no password is built in.
  TPictureComputer demo;
  demo.Name = QStringLiteral("演示图片服务器");
  demo.Id = QStringLiteral("1");
  // The default stands in for an unset variable; one set to nothing gives an empty user.
  const QString user = qEnvironmentVariable("VELMORA_DEMO_FTP_USER", QStringLiteral("anonymous"));
  // These values bypass RequireNumber. Port and size must stay decimal numbers, or List will
  // report the row as unreadable.
  demo.Ftp = {{QStringLiteral("FTPADDRESS"), QStringLiteral("127.0.0.1")},
              {QStringLiteral("FTPUSER"), user},
              {QStringLiteral("FTPPASSWORD"), qEnvironmentVariable("VELMORA_DEMO_FTP_PASSWORD")},
              {QStringLiteral("FTPPORT"), QStringLiteral("2121")},
              {QStringLiteral("FTPMAXFILESIZE"), QStringLiteral("30")},
              {QStringLiteral("FTPDIR"), QStringLiteral("/")}};
  // On a repeated seeding ID 1 is already there, Store returns false and nothing is printed.
  if (Store(server, demo, keyText)) *context.Out << QStringLiteral("已添加演示图片计算机 1\n");
}
