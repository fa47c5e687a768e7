/*
 * Checks a request's Authorization value against the one configured login and writes the challenge
 * for a refusal. Accepts chooses by scheme and passes Digest parameters on to AcceptsDigest, which
 * computes the expected MD5 response itself and compares it with the client's. Challenge and
 * AcceptsDigest share the set of nonces: a Digest answer passes only with a nonce that Challenge
 * handed out earlier and still remembers.
 */
#include "TSimAuthenticator.h"

#include <QCryptographicHash>
#include <QMap>
#include <QRandomGenerator>

namespace {

// Challenge sends this text and AcceptsDigest hashes it, so both must use the same constant. It is
// put between quotes unescaped.
const QByteArray Realm = QByteArrayLiteral("velmora-camera");

QByteArray Md5Hex(const QByteArray &text) {
  return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

// key=value, key="quoted, value" pairs of a Digest header.
QMap<QByteArray, QByteArray> ParseParameters(const QByteArray &text) {
  // A repeated key keeps its last value, since insert overwrites. For example, qop=auth,
  // uri="/a,b" gives qop as auth and uri as /a,b.
  QMap<QByteArray, QByteArray> result;
  qsizetype i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ','))
      ++i;
    const qsizetype equals = text.indexOf('=', i);
    // A tail without '=' ends the parsing; the pairs found so far are kept.
    if (equals < 0)
      break;
    const QByteArray key = text.mid(i, equals - i).trimmed().toLower();
    i = equals + 1;
    QByteArray value;
    if (i < text.size() && text[i] == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') {
        // A backslash is dropped and the character after it is taken as it is, so \" does not end
        // the value.
        if (text[i] == '\\' && i + 1 < text.size())
          ++i;
        value += text[i++];
      }
      ++i;
    } else {
      const qsizetype comma = text.indexOf(',', i);
      const qsizetype end = comma < 0 ? text.size() : comma;
      value = text.mid(i, end - i).trimmed();
      i = end;
    }
    result.insert(key, value);
  }
  return result;
}

}  // namespace

TSimAuthenticator::TSimAuthenticator(TScheme scheme, QByteArray user, QByteArray password)
    : FScheme(scheme), FUser(std::move(user)), FPassword(std::move(password)) {}

bool TSimAuthenticator::ParseScheme(const QString &text, TScheme &scheme) {
  if (text == QLatin1String("none"))
    scheme = TScheme::None;
  else if (text == QLatin1String("basic"))
    scheme = TScheme::Basic;
  else if (text == QLatin1String("digest"))
    scheme = TScheme::Digest;
  else
    return false;
  return true;
}

bool TSimAuthenticator::Accepts(const QByteArray &method, const QByteArray &target,
                                const QByteArray &authorization) const {
  if (FScheme == TScheme::None)
    return true;
  // A value without a blank, the empty one included, has no credentials part and is refused.
  const qsizetype blank = authorization.indexOf(' ');
  if (blank < 0)
    return false;
  const QByteArray scheme = authorization.left(blank).toLower();
  const QByteArray rest = authorization.mid(blank + 1).trimmed();
  if (FScheme == TScheme::Basic && scheme == "basic")
    return QByteArray::fromBase64(rest) == FUser + ':' + FPassword;
  if (FScheme == TScheme::Digest && scheme == "digest")
    return AcceptsDigest(method, target, rest);
  return false;
}

bool TSimAuthenticator::AcceptsDigest(const QByteArray &method, const QByteArray &target,
                                      const QByteArray &parameters) const {
  const auto p = ParseParameters(parameters);
  // A missing parameter reads as empty. The uri must equal the request's own target, so a response
  // computed for one target does not pass for another.
  if (p.value("username") != FUser || p.value("realm") != Realm || !FNonces.contains(p.value("nonce")) ||
      p.value("uri") != target)
    return false;
  const QByteArray ha1 = Md5Hex(FUser + ':' + Realm + ':' + FPassword);
  const QByteArray ha2 = Md5Hex(method + ':' + p.value("uri"));
  QByteArray expected;
  // With qop "auth" the count and the client's nonce enter the hash; without it the shorter form
  // is used.
  if (p.value("qop") == "auth")
    expected = Md5Hex(ha1 + ':' + p.value("nonce") + ':' + p.value("nc") + ':' + p.value("cnonce") + ":auth:" + ha2);
  else
    expected = Md5Hex(ha1 + ':' + p.value("nonce") + ':' + ha2);
  // Md5Hex gives lower-case digits, so the client's are lowered before comparing.
  return p.value("response").toLower() == expected;
}

QByteArray TSimAuthenticator::Challenge() {
  if (FScheme == TScheme::Basic)
    return "Basic realm=\"" + Realm + "\"";
  QByteArray nonce = QByteArray::number(QRandomGenerator::global()->generate64(), 16) +
                     QByteArray::number(QRandomGenerator::global()->generate64(), 16);
  // The oldest nonce goes first, so one handed out a moment ago is still good.
  if (FNonceOrder.size() >= 4096)
    FNonces.remove(FNonceOrder.dequeue());
  // The set serves the lookup and the queue keeps the order, so both must change together. With
  // 4096 held, the next challenge drops one before adding its own.
  FNonces.insert(nonce);
  FNonceOrder.enqueue(nonce);
  return "Digest realm=\"" + Realm + "\", qop=\"auth\", algorithm=MD5, nonce=\"" + nonce + "\"";
}
