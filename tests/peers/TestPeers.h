#pragma once

#include <QHash>
#include <QString>

// Reads ${VELMORA_PEERS_DIR}/NAME.env, written by tests/peers/NAME-peer.sh. Throws
// std::runtime_error when the peer is not running, so a test without its peer fails.
QHash<QString, QString> ReadPeerEnv(const QString &name);
