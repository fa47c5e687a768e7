#pragma once

#include <QByteArray>
#include <QQueue>
#include <QSet>
#include <QString>

// Checks a request's Authorization header the way a camera does, Basic or Digest
// (MD5, qop "auth"), and makes the challenge of a refusal.
class TSimAuthenticator {
public:
  enum class TScheme { None, Basic, Digest };

  TSimAuthenticator(TScheme scheme, QByteArray user, QByteArray password);

  bool Accepts(const QByteArray &method, const QByteArray &target, const QByteArray &authorization) const;
  // The WWW-Authenticate value for a 401; each Digest challenge carries a fresh nonce.
  QByteArray Challenge();
  TScheme Scheme() const { return FScheme; }

  static bool ParseScheme(const QString &text, TScheme &scheme);

private:
  bool AcceptsDigest(const QByteArray &method, const QByteArray &target, const QByteArray &parameters) const;

  TScheme FScheme;
  QByteArray FUser;
  QByteArray FPassword;
  QSet<QByteArray> FNonces;
  QQueue<QByteArray> FNonceOrder;
};
