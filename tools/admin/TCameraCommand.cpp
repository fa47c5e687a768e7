/*
 * Writes the camera's address, port, user and password to TRUCK.ini in the station folder. Run
 * parses its options, reads the password from standard input, encrypts it, and then updates the
 * file, so an exception in an earlier step leaves the file as it was.
 */
#include "tools/admin/TCameraCommand.h"

#include "platform/base/Exception.h"
#include "platform/ini/TIniFile.h"
#include "platform/secret/UserSecret.h"

#include <QDir>

QString TCameraCommand::Summary() const { return QStringLiteral("设置本站 TRUCK.ini 中的摄像机设备"); }

QString TCameraCommand::Help() const {
  return QStringLiteral(
      "用法：velmora-admin [--home DIR] camera --address 地址 [--port 端口] [--user 用户]  < 密码\n\n"
      "写入站点文件夹中 TRUCK.ini 的 [VELMORA] IP、PORT（8000）、NAME（admin）和 PASSWORD，\n"
      "与录单窗口的视频配置保存的相同。密码从标准输入读一行，不写在命令行上，并以运行本命令\n"
      "的用户的密钥加密保存：请以运行本站的用户执行。空行不保存密码，此时使用本站的\n"
      "[Camera] Password 或 VELMORA_CAMERA_PASSWORD。图片服务器的选择（[COMPUTNAME]）保持不变。\n");
}

int TCameraCommand::Run(const QStringList &arguments, TAdminContext &context) {
  QString address, user = QStringLiteral("admin");
  int port = 8000;
  // Takes just the "--name VALUE" form: "--port=80" ends in the help text. Unlike with
  // ParseOptions, an option may be repeated and the last value wins.
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString &option = arguments[i];
    if (option == QLatin1StringView("--password"))
      throw Exception(QStringLiteral("摄像机密码只从标准输入读取，不能写在命令行上"));
    // An unknown option or a missing value returns 2 with the help text, while a bad port throws
    // and ends as status 1 in RunAdmin.
    if (i + 1 >= arguments.size() ||
        (option != QLatin1StringView("--address") && option != QLatin1StringView("--port") &&
         option != QLatin1StringView("--user"))) {
      *context.Err << Help();
      return 2;
    }
    const QString value = arguments[++i];
    if (option == QLatin1StringView("--address")) {
      address = value;
    } else if (option == QLatin1StringView("--user")) {
      user = value;
    } else {
      bool ok = false;
      port = value.toInt(&ok);
      if (!ok || port < 1 || port > 65535) throw Exception(QStringLiteral("--port 应为 1 到 65535 之间的整数：%1").arg(value));
    }
  }
  // Also catches a call without arguments and an address of spaces.
  if (address.trimmed().isEmpty()) {
    *context.Err << Help();
    return 2;
  }
  const QString password = ReadSecretLine(context, QStringLiteral("摄像机密码"));
  // Protected before anything is written: without a key there is nothing to store.
  const QString stored = UserSecret::Protect(password);
  const QString fileName = QDir(context.StationFolder).filePath(QStringLiteral("TRUCK.ini"));
  TIniFile ini(fileName);
  ini.BeginUpdate();
  const QString section = QStringLiteral("VELMORA");
  ini.WriteString(section, QStringLiteral("IP"), address.trimmed());
  // Port and user are written even when not given, so leaving them out resets earlier values to
  // 8000 and admin.
  ini.WriteInteger(section, QStringLiteral("PORT"), port);
  ini.WriteString(section, QStringLiteral("NAME"), user.trimmed());
  ini.WriteString(section, QStringLiteral("PASSWORD"), stored);
  ini.EndUpdate();
  *context.Out << QStringLiteral("%1：摄像机 %2:%3，用户 %4，%5\n")
                      .arg(fileName, address.trimmed())
                      .arg(port)
                      .arg(user.trimmed(), password.isEmpty() ? QStringLiteral("未保存密码（使用本站的设置）")
                                                              : QStringLiteral("密码已加密保存"));
  return 0;
}
