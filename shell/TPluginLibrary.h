#pragma once

#include "host/VelmoraHostContract.h"

#include <QString>

// The plug-in library, loaded once and kept loaded until the shell ends.
class TPluginLibrary {
public:
  TPluginLibrary() = default;
  ~TPluginLibrary();
  TPluginLibrary(const TPluginLibrary &) = delete;
  TPluginLibrary &operator=(const TPluginLibrary &) = delete;

  // Loads `fileName` and runs its start-up. Throws Exception with the loader's or the
  // start-up's message; nothing stays loaded then.
  void Load(const QString &fileName);
  // Unloads it, which runs its teardown.
  void Unload();

  bool IsLoaded() const { return FHandle != nullptr; }
  TVelmoraExec Exec() const { return FExec; }

private:
  void *FHandle = nullptr;
  TVelmoraExec FExec = nullptr;
};
