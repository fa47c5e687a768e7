/*
 * Walks the records once, carrying the last sequence number and hash along, and collects every
 * fault instead of stopping at the first. Each record is tested for its place in the chain and,
 * separately, for its own content, so one record can yield two faults.
 */
#include "evidence/TEvidenceChain.h"

std::vector<TEvidenceFault> TEvidenceChain::Check(const std::vector<TEvidenceRecord> &records,
                                                  const QByteArray &publicKey, const TEvidenceRecord *before) {
  std::vector<TEvidenceFault> faults;
  // With no record before it, a chain has to begin at sequence 1 with an empty previous hash.
  qint64 lastSequence = before ? before->Sequence : 0;
  QString lastHash = before ? before->Hash : QString();
  for (const TEvidenceRecord &r : records) {
    const QString where = QStringLiteral("站点 %1 的审计记录 %2（%3）")
                              .arg(r.StationId)
                              .arg(r.Sequence)
                              .arg(r.Key.isEmpty() ? QStringLiteral("班车 ") + r.Truck : QStringLiteral("称重编号 ") + r.Key);
    if (r.Sequence != lastSequence + 1)
      faults.push_back({TEvidenceFaultKind::Gap, QStringLiteral("站点 %1 的审计记录序号不连续：%2 之后是 %3")
                                                     .arg(r.StationId)
                                                     .arg(lastSequence)
                                                     .arg(r.Sequence)});
    // A gap explains a broken link already; a link broken without one is a change of order.
    else if (r.PreviousHash != lastHash)
      faults.push_back({TEvidenceFaultKind::Link, where + QStringLiteral(" 与前一条记录的链接不符（记录被删除、插入或调换）")});
    // The signature is only tested on a record whose hash holds, so altered content is reported
    // once, as altered.
    if (!r.HashValid())
      faults.push_back({TEvidenceFaultKind::Altered, where + QStringLiteral(" 的内容被改动（哈希不符）")});
    else if (!r.SignatureValid(publicKey))
      faults.push_back({TEvidenceFaultKind::Signature, where + QStringLiteral(" 的签名不是该站点的密钥所签")});
    // Moves on even after a fault: in 4, 6, 7 only the 6 is reported as a gap, since 7 is compared
    // with 6.
    lastSequence = r.Sequence;
    lastHash = r.Hash;
  }
  return faults;
}
