#pragma once

#include <QString>

// The settings key: the secret phrase under which the picture computers' FTP settings are
// stored, and the key text derived from it. The phrase is a deployment setting with no
// built-in value: VELMORA_SETTINGS_KEY, else [Upload] SettingsKey of velmora.ini in the
// station folder. It is never logged or shown.
namespace SettingsKey {

inline constexpr const char *kEnvironmentVariable = "VELMORA_SETTINGS_KEY";
inline constexpr const char *kFileName = "velmora.ini";
inline constexpr const char *kSection = "Upload";
inline constexpr const char *kKey = "SettingsKey";

// Throws Exception when neither place holds a phrase. `fileExposed`, when given, is set
// to whether the phrase came from a file that other users can read.
QString LoadPhrase(const QString &stationFolder, bool *fileExposed = nullptr);

// FormatMd5Hex of ComputeMd5 of the phrase: 32 lowercase hex digits, of which the DES hex
// cipher uses the first 8 as its key. Throws Exception for a phrase GBK cannot hold.
QString KeyText(const QString &phrase);

}  // namespace SettingsKey
