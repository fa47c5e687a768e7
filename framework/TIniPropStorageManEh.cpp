#include "framework/TIniPropStorageManEh.h"

TIniPropStorageManEh *IniStorageManager = nullptr;
