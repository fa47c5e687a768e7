#include "data/udm_Print.h"

#include "host/HostGlobals.h"

Tdm_Print *dm_Print = nullptr;

Tdm_Print::Tdm_Print(QObject *owner) : QObject(owner) {
  setObjectName(QStringLiteral("dm_Print"));
  FSite = GetGlobalValue(QStringLiteral("site"));
  FEmployeeName = GetGlobalValue(QStringLiteral("employeeName"));
  FEmployeeCode = GetGlobalValue(QStringLiteral("employeeCode"));
  FCompanyName = GetGlobalValue(QStringLiteral("CompanyName"));
}

Tdm_Print::~Tdm_Print() = default;
