#include "data/udm_GlobalData.h"

#include "host/HostGlobals.h"
#include "platform/db/TClientDataSet.h"
#include "platform/db/TDataSource.h"

Tdm_GlobalData *dm_GlobalData = nullptr;

Tdm_GlobalData::Tdm_GlobalData(QObject *owner) : QObject(owner) {
  setObjectName(QStringLiteral("dm_GlobalData"));
  // Looked up first, so a host without a site list leaves nothing half made.
  TClientDataSet *hostSites = GetGlobalCds(QStringLiteral("AllSite"));
  allSite = new TClientDataSet(this);
  allSite->setObjectName(QStringLiteral("allSite"));
  allSite->SetData(hostSites->Data());
  ds_allSite = new TDataSource(this);
  ds_allSite->setObjectName(QStringLiteral("ds_allSite"));
  ds_allSite->SetDataSet(allSite);
}

Tdm_GlobalData::~Tdm_GlobalData() = default;
