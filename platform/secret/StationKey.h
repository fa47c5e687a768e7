#pragma once

#include <QByteArray>
#include <QString>

// The station's signing key (Ed25519, libsodium crypto_sign): made once by `velmora-admin
// init`, kept in the user's key folder beside the key file of UserSecret, one file per
// station id ("station-ID.sign", mode 0600, refused on the same terms as that key file).
// The secret half never leaves this unit: callers get the public key and signatures.
namespace StationKey {

// A station id is letters, digits and '-' (it names a file), at most 64 characters.
bool IsStationId(const QString &stationId);

QString KeyFileName(const QString &stationId);

// Makes the key when the station has none; returns its public key (32 bytes) either way.
// Throws Exception when it cannot be read or made.
QByteArray Create(const QString &stationId);

// The public key of the station's key; throws Exception when there is none.
QByteArray PublicKey(const QString &stationId);

// The detached signature (64 bytes) of `message` under the station's key.
QByteArray Sign(const QString &stationId, const QByteArray &message);

// The station's key read once, in locked memory zeroed at the end, for signing many records.
class TSigner {
public:
  explicit TSigner(const QString &stationId);
  ~TSigner();
  TSigner(const TSigner &) = delete;
  TSigner &operator=(const TSigner &) = delete;
  QByteArray Sign(const QByteArray &message) const;

private:
  unsigned char *FKey = nullptr;
};

}  // namespace StationKey
