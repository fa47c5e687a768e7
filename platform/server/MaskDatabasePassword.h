#pragma once

#include <QString>

// A database address as it may be shown (status line, error boxes, the admin's output): any
// password it carries is replaced by "***". Knows the forms a user may type:
//   postgresql://user:password@host/db          the userinfo of a URL (raw or percent-encoded)
//   postgresql://host/db?password=...           a query parameter whose name ends in "password"
//   host=... password='a b' ...                 a key=value connection string, quoted or not
// Everything else is left as it stands; an address it cannot read to the end is cut at the
// first password it meets rather than shown.
QString MaskDatabasePassword(const QString &address);
