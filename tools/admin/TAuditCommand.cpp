/*
 * Checks the audit records of weighings, or prints the history of one weighing or truck. Run hands
 * over to Verify or Show, which check their arguments first and then connect through
 * ConnectCurrent, where an outdated schema is refused. The evidence classes do the checking and
 * reading; the code here prints their results. Status 0 means no problems or a history found, 1
 * means problems or no history, and 2 an unknown verb.
 */
#include "tools/admin/TAuditCommand.h"

#include "evidence/TEvidenceHistory.h"
#include "evidence/TEvidenceVerifier.h"
#include "platform/base/Exception.h"
#include "tools/admin/TServerSchema.h"

#include <QDate>

namespace {

// An absent option gives a null date, which Verify's order check passes over. Text that fits the
// pattern but is no real day, such as 2023-02-30, throws.
QDate ParseDay(const QMap<QString, QString> &options, const QString &name) {
  if (!options.contains(name)) return {};
  const QDate day = QDate::fromString(options.value(name), QStringLiteral("yyyy-MM-dd"));
  if (!day.isValid()) throw Exception(QStringLiteral("%1 须是日期 YYYY-MM-DD：%2").arg(name, options.value(name)));
  return day;
}

// The evidence is read with every column the records are signed with: an older table lacks some.
std::unique_ptr<TSqlServer> ConnectCurrent(TAdminContext &context) {
  auto server = context.Connect();
  // Refuses older schemas; an equal or higher version passes.
  if (TServerSchema::CurrentVersion(*server) < TServerSchema::LatestVersion())
    throw Exception(QStringLiteral("数据库尚未初始化或版本过旧，请先运行 velmora-admin init"));
  return server;
}

int Verify(const QStringList &arguments, TAdminContext &context) {
  const auto options = ParseOptions(arguments, {QStringLiteral("--site"), QStringLiteral("--from"), QStringLiteral("--to")});
  TEvidenceVerifier::TOptions o;
  o.SiteCode = options.value(QStringLiteral("--site"));
  o.From = ParseDay(options, QStringLiteral("--from"));
  o.To = ParseDay(options, QStringLiteral("--to"));
  // The order matters when both ends are given. Equal dates pass and select a single day.
  if (o.From.isValid() && o.To.isValid() && o.From > o.To) throw Exception(QStringLiteral("--from 晚于 --to"));
  auto server = ConnectCurrent(context);
  const TEvidenceVerifier::TReport report = TEvidenceVerifier::Verify(*server, o);
  for (const TEvidenceFault &f : report.First) {
    // Count includes the fault being printed, hence the minus one: a count of 4 reports 3 more,
    // and a count of 1 adds nothing.
    const qint64 more = report.Count.at(f.Kind) - 1;
    *context.Out << f.Message;
    if (more > 0) *context.Out << QStringLiteral("（同类问题另有 %1 处）").arg(more);
    *context.Out << QLatin1Char('\n');
  }
  *context.Out << QStringLiteral("已核对审计记录 %1 条、称重记录 %2 条：%3\n")
                      .arg(report.Records)
                      .arg(report.Weighings)
                      .arg(report.Clean() ? QStringLiteral("未发现问题") : QStringLiteral("发现问题"));
  return report.Clean() ? 0 : 1;
}

int Show(const QStringList &arguments, TAdminContext &context) {
  const bool truck = arguments.value(0) == QLatin1String("--truck");
  // The size test must stay first, because last() needs a non-empty list: "show" alone has size 0
  // instead of 1 and throws before last() is reached. "show --truck" without a number has size 1
  // instead of 2.
  if (arguments.size() != (truck ? 2 : 1) || arguments.last().isEmpty())
    throw Exception(QStringLiteral("用法：velmora-admin audit show KEY 或 audit show --truck 车牌号"));
  auto server = ConnectCurrent(context);
  const QString wanted = arguments.last();
  const std::vector<TEvidenceRecord> history =
      truck ? TEvidenceHistory::ReadTruck(*server, wanted) : TEvidenceHistory::Read(*server, wanted);
  // Finding nothing is an ordinary answer, so the text goes to Out, but the status is 1 so that
  // scripts can notice.
  if (history.empty()) {
    *context.Out << (truck ? TEvidenceHistory::TruckNoneText(wanted) : TEvidenceHistory::NoneText(wanted)) << QLatin1Char('\n');
    return 1;
  }
  for (const TEvidenceRecord &r : history)
    for (const QString &line : TEvidenceHistory::Lines(r)) *context.Out << line << QLatin1Char('\n');
  return 0;
}

}  // namespace

QString TAuditCommand::Summary() const { return QStringLiteral("核对称重记录的审计记录，或列出一条称重的历史"); }

QString TAuditCommand::Help() const {
  return QStringLiteral(
      "用法：velmora-admin [--db URL] [--home DIR] audit verify [--site CODE] [--from YYYY-MM-DD --to YYYY-MM-DD]\n"
      "      velmora-admin [--db URL] [--home DIR] audit show KEY\n"
      "      velmora-admin [--db URL] [--home DIR] audit show --truck 车牌号\n\n"
      "verify 核对审计记录 TAB_VELMORA_EVIDENCE：每个站点的记录链（序号、前一条的哈希）、每条记录的\n"
      "哈希与站点登记的公钥（TAB_VELMORA_STATION）所验的签名，以及每条称重记录与其最新审计记录是否\n"
      "相符；每类问题列出第一处和同类的数目，有任何问题时退出码为 1。只需读取权限，不需要任何密钥。\n"
      "--site 只核对该站点（代码）的称重和其站点的记录链；--from、--to 只核对这些日子的称重。\n"
      "show 按时间列出一条称重的每条审计记录：何时、谁、做了什么、改了什么（旧值 → 新值）和原因；\n"
      "show --truck 列出班车登记表中该班车的车重、条形码或车牌号的每次更改。\n");
}

int TAuditCommand::Run(const QStringList &arguments, TAdminContext &context) {
  const QString verb = arguments.value(0);
  if (verb == QLatin1String("verify")) return Verify(arguments.mid(1), context);
  if (verb == QLatin1String("show")) return Show(arguments.mid(1), context);
  *context.Err << QStringLiteral("velmora-admin audit: 请给出 verify 或 show\n");
  return 2;
}
