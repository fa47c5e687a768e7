#pragma once

#include <QString>

// Secrets a user keeps in a settings file (a camera password, say), protected by a key of
// that user: authenticated encryption under a random key kept in a file only the user can
// read, in the user's configuration folder ($XDG_CONFIG_HOME/velmora, else
// ~/.config/velmora), never beside the settings themselves. A protected value is a marked
// text ("sodium:" followed by base64 of nonce and cipher text), so a clear value that an
// older file holds is told apart and read unchanged.
//
// The key file is used only when it is a plain file of the user's own that nobody else may
// read or write (not a link, FIFO or folder), as ssh treats a private key; it is opened
// without following links and without blocking. Anything else is refused with a message
// that says how to put it right. Key and clear-text buffers are zeroed after use.
namespace UserSecret {

inline constexpr const char *kMark = "sodium:";

// The folder of the key file, and the key file itself.
QString KeyFolder();
QString KeyFileName();

bool IsProtected(const QString &stored);

// Opens a key file of the user for reading, refusing what ssh refuses for a private key: a
// link, a file that is not a plain file (a FIFO would hold the window for ever), another
// user's file, a file others may read or write. Each refusal says how to put it right. The
// caller closes the descriptor.
int OpenKeyFile(const QString &name);

// The marked text of `clear`. The key file is created (mode 0600) when the user has none.
// An empty text stays empty. Throws Exception when the key cannot be read or made.
QString Protect(const QString &clear);

// The clear text of a stored value: a value without the mark is returned unchanged.
// Throws Exception when a marked value cannot be opened (another user's value, a lost or
// replaced key file, a damaged text); the message never holds the value.
QString Unprotect(const QString &stored);

}  // namespace UserSecret
