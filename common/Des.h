#pragma once

#include <QByteArray>
#include <QString>

// The DES hex text cipher: DES in electronic codebook mode over a text's bytes, its
// ciphertext written as uppercase hexadecimal. The key is the first 8 bytes of the key text,
// padded with zero bytes when shorter. The plaintext is padded with zero bytes to whole
// blocks, so a plaintext must not end in a zero byte (it could not be told from padding).
// Failures are Exception with exactly the messages below.

// Ciphertext bytes, 8 per block. Throws "Error: the last char is NULL char." when the
// plaintext is not empty and ends in a zero byte.
QByteArray EncryptBlocks(const QByteArray &plain, const QByteArray &key);

// Plaintext of the whole blocks (trailing bytes short of a block are ignored), trailing
// zero bytes removed.
QByteArray DecryptBlocks(const QByteArray &cipher, const QByteArray &key);

// EncryptBlocks written as two uppercase hex digits per byte.
QByteArray EncryptToHex(const QByteArray &plain, const QByteArray &key);

// The hex text read two digits at a time (a last odd digit is ignored; either letter case),
// then DecryptBlocks. Throws "Error: not a Hex String" on a character that is not a digit.
QByteArray DecryptFromHex(const QByteArray &hex, const QByteArray &key);

// The value of a text of hex digits; the empty text gives 0. Throws "Error: not a Hex
// String" on any other character.
int HexPairValue(const QByteArray &text);

// The same over texts, which are enciphered as their GBK bytes. A character GBK cannot hold
// (in the plaintext or the key) raises Exception instead of being enciphered as '?'.
QString EncryptToHex(const QString &plain, const QString &key);
QString DecryptFromHex(const QString &hex, const QString &key);
