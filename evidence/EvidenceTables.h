#pragma once

#include <QString>

// The server tables of the evidence (made by velmora-admin init): the records, append-only,
// and the stations' public keys. Written in lower case, which both engines take for the
// tables made without quotes. Not inline: a unique symbol would keep the plug-in from unloading.
const QString kEvidenceTable = QStringLiteral("tab_velmora_evidence");
const QString kStationTable = QStringLiteral("tab_velmora_station");
