/*
 * Provides the default OpenColumns, which runs Open and hands its rows to a column store.
 */
#include "platform/db/TRemoteServer.h"

#include "platform/db/TColumnStore.h"

TDataPacket TRemoteServer::OpenColumns(const QString &commandText) {
  TDataPacket packet = Open(commandText);
  packet.Columns = std::make_shared<TColumnStore>(TColumnStore::OfRows(packet.Fields, std::move(packet.Rows)));
  return packet;
}
