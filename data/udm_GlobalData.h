#pragma once

#include <QObject>

class TClientDataSet;
class TDataSource;

// The plug-in's own copy of the host's site list (SITE_CODE, SITE_NAME, SUPERIOR_SITE),
// taken once at start-up; later changes in the host are not seen.
class Tdm_GlobalData : public QObject {
  Q_OBJECT

public:
  // Copies the host's "AllSite"; throws Exception when the host publishes none.
  explicit Tdm_GlobalData(QObject *owner = nullptr);
  ~Tdm_GlobalData() override;

  TClientDataSet *allSite = nullptr;
  TDataSource *ds_allSite = nullptr;
};

extern Tdm_GlobalData *dm_GlobalData;
