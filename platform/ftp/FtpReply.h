#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// Reading an FTP server's replies (RFC 959): what the client relies on, apart from the
// connection that carries them.
namespace FtpReply {

// The last reply of an exchange's lines: its final line "123 text" back to its opening
// line "123-text" when it has several; empty for no lines.
QString LastReplyOf(const QStringList &lines);

// The directory of a "257" reply (PWD): the text between its first quote and the next one
// standing alone, a doubled quote inside read as one. False when the reply gives none.
bool CurrentDirOf(const QString &reply, QString &dir);

// The size of a "213 N" reply (SIZE). False when the reply gives none.
bool SizeOf(const QString &reply, std::int64_t &size);

}  // namespace FtpReply
