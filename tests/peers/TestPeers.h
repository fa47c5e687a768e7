#pragma once

#include <QHash>
#include <QString>

// Reads ${VELMORA_PEERS_DIR}/NAME.env, written by tests/peers/NAME-peer.sh. Throws
// std::runtime_error when the peer is not running, so a test without its peer fails.
QHash<QString, QString> ReadPeerEnv(const QString &name);

// A TCP port on 127.0.0.1 that nothing listens on now, below the kernel's ephemeral range, for
// a server that a test stops and starts again on the same port: while it is down, a port of
// that range may be handed to any other socket (a connection's own end, a server asking for
// port 0) and the restart cannot bind. 0 (any port) where the range leaves no room below it.
int RestartablePort();
