/*
 * Builds a complete station for the picture upload and takes it down again. The constructor points
 * VELMORA_HOME at a temporary folder, writes the settings there, creates the database, publishes
 * the site code through a main form and lends the server to the datasets. Tests then add picture
 * computers, weighings and picture files, call Upload, and look at the stored paths, the files
 * left and the boxes shown. Environment, current application and message responder are shared by
 * the whole process, so two stations must not overlap.
 */
#include "tests/weighing/upload/UploadStation.h"

#include "common/Des.h"
#include "common/SettingsKey.h"
#include "platform/ini/TIniFile.h"
#include "platform/server/TConnectionSettings.h"
#include "platform/server/TRemoteServerFactory.h"
#include "tools/admin/TServerSchema.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>

#include <stdexcept>

const QString TUploadStation::kPhrase = QStringLiteral("{5F0C2E1A-77B4-4C8E-9D2B-0A1B2C3D4E5F}");

namespace {

// Makes an SQL string literal with inner quotes doubled: O'Neil becomes 'O''Neil'.
QString Literal(const QString &text) {
  QString quoted = text;
  quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Creates missing parent folders first. A short write throws too, so a test cannot go on with a
// truncated picture.
void WriteFile(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
    throw std::runtime_error("cannot write " + path.toStdString());
}

}  // namespace

// The same seed gives the same bytes again, so a test can rebuild the expected content instead of
// keeping it.
QByteArray PictureBytes(int size, int seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator random(quint32(seed) + 1);
  for (char &b : bytes) b = char(random.bounded(256));
  return bytes;
}

TUploadStation::TUploadStation() {
  if (!FHome.isValid()) throw std::runtime_error("no temporary folder");
  // qgetenv gives a null array for a variable that is not set and an empty one for a variable set
  // to nothing; the destructor relies on that difference.
  FSavedHome = qgetenv("VELMORA_HOME");
  FSavedKey = qgetenv(SettingsKey::kEnvironmentVariable);
  qputenv("VELMORA_HOME", QFile::encodeName(FHome.path()));
  qunsetenv(SettingsKey::kEnvironmentVariable);
  QFile ini(FHome.filePath(QStringLiteral("velmora.ini")));
  ini.open(QIODevice::WriteOnly);
  ini.write("[Upload]\nSettingsKey=" + kPhrase.toUtf8() + "\n");
  ini.close();
  // The file holds the key phrase, so only its owner may read or write it.
  ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  QDir().mkpath(PictureFolder());

  TConnectionSettings settings;
  settings.Url = QStringLiteral("sqlite:") + FHome.filePath(QStringLiteral("velmora.db"));
  settings.CreateDatabase = true;
  FServer = TRemoteServerFactory::Open(settings, FHome.path());
  TServerSchema::Migrate(*FServer);

  // A child of FMain, which deletes it; the plain pointer must not be deleted here.
  FSiteCode = new QLineEdit(&FMain);
  FSiteCode->setObjectName(QStringLiteral("SiteCode"));
  FSiteCode->setText(QStringLiteral("510101"));
  FValues = {FSiteCode};
  // The property carries the bare address of FValues as a number, so the list has to stay in place
  // for as long as the main form is in use.
  FMain.setProperty("GlobalValueAddr", qlonglong(reinterpret_cast<quintptr>(&FValues)));
  FApp.SetMainForm(&FMain);
  MakeCurrentApplication(&FApp);

  // The datasets get a plain pointer; FServer keeps ownership and must outlive their use of it.
  for (TClientDataSetEx *ds : {&cdsFTP, &cdstemp, &cdsInput}) ds->SetRemoteServer(FServer.get());
  Window.Window = &FMain;
  Window.Caption = QStringLiteral("计重收费录单");
  Window.PendingKeys = &PendingKeys;
  Window.cdsFTP = &cdsFTP;
  Window.cdstemp = &cdstemp;
  Window.cdsInput = &cdsInput;
  FSavedResponder = TMessageBoxService::SetResponder([this](const TMessageBoxRequest &r) {
    Boxes << r.Caption + QStringLiteral(" | ") + QLatin1String(TMessageBoxService::IconName(r.Icon)) +
                 QStringLiteral(" | ") + r.Text;
    return TMsgResult::OK;
  });
}

// The datasets are closed before the server they point to is destroyed. The key variable needs
// restoring only if it was set, since the constructor had removed it.
TUploadStation::~TUploadStation() {
  TMessageBoxService::SetResponder(FSavedResponder);
  MakeCurrentApplication(nullptr);
  for (TClientDataSetEx *ds : {&cdsFTP, &cdstemp, &cdsInput}) ds->Close();
  FServer.reset();
  if (FSavedHome.isNull()) qunsetenv("VELMORA_HOME"); else qputenv("VELMORA_HOME", FSavedHome);
  if (!FSavedKey.isNull()) qputenv(SettingsKey::kEnvironmentVariable, FSavedKey);
}

void TUploadStation::AddPictureComputer(const QString &name, const QString &id, const TFtpPeer &peer,
                                        const QString &baseDir, const QString &phrase, const QString &user) {
  const QString key = SettingsKey::KeyText(phrase);
  // Encrypts first and quotes second. The key comes from the phrase argument, so a row can be
  // stored under a phrase other than the station's.
  auto hex = [&](const QString &plain) { return Literal(EncryptToHex(plain, key)); };
  // Name and id are stored in plain text, the FTP columns encrypted. BL_USER is 1, the value
  // Upload selects by. All values go in with one arg call, so a "%1" inside a value is not
  // replaced in turn.
  FServer->Execute(QStringLiteral("insert into TAB_Pic_Computer (COMPUTER_NAME, COMPUTER_ID, BL_USER, FTPADDRESS, "
                                  "FTPUSER, FTPPASSWORD, FTPPORT, FTPMAXFILESIZE, FTPDIR) values (%1, %2, 1, %3, %4, "
                                  "%5, %6, %7, %8)")
                       .arg(Literal(name), Literal(id), hex(peer.Host), hex(user.isEmpty() ? peer.User : user),
                            hex(peer.Password), hex(QString::number(peer.Port)), hex(QStringLiteral("30")),
                            hex(baseDir)));
}

void TUploadStation::SetUploadSetting(const QString &key, const QString &value) {
  TIniFile(FHome.filePath(QStringLiteral("velmora.ini"))).WriteString(QStringLiteral("Upload"), key, value);
}

void TUploadStation::AddWeighing(const QString &key, const QString &path1, const QString &path2) {
  // A null QString becomes SQL NULL, an empty one becomes ''.
  auto value = [](const QString &v) { return v.isNull() ? QStringLiteral("null") : Literal(v); };
  FServer->Execute(QStringLiteral("insert into TAB_VELMORA_MANAGER (GUID, TRUCK_NUMBER, PIC_PATH1, PIC_PATH2) "
                                  "values (%1, 'A1', %2, %3)")
                       .arg(Literal(key), value(path1), value(path2)));
}

QString TUploadStation::AddPicture(const QString &name, const QByteArray &bytes, const QString &subfolder) {
  // The name is appended directly, so PictureFolder() has to end in a slash.
  const QString path = PictureFolder() + (subfolder.isEmpty() ? QString() : subfolder + QLatin1Char('/')) + name;
  WriteFile(path, bytes);
  return path;
}

void TUploadStation::Upload(const QString &serverName) {
  // Closed first so that a repeated call loads the list afresh, with computers added since.
  cdsFTP.Close();
  cdsFTP.SetCommandText(QStringLiteral("Select * from TAB_Pic_Computer a where BL_USER=1"));
  cdsFTP.Open();
  Window.PictureServerName = serverName;
  UploadPictures(Window);
}

// Keeps three outcomes apart: a missing row, a NULL path and a stored text, which may be empty.
QString TUploadStation::PathOf(const QString &key, int column) const {
  const TDataPacket packet = FServer->Open(QStringLiteral("select PIC_PATH%1 from TAB_VELMORA_MANAGER where GUID = %2")
                                               .arg(column)
                                               .arg(Literal(key)));
  if (packet.Rows.empty()) return QStringLiteral("<no row>");
  const QVariant v = packet.Rows[0][0];
  return v.isNull() ? QStringLiteral("<null>") : v.toString();
}

QStringList TUploadStation::Pictures() const {
  QStringList files;
  const QString root = PictureFolder();
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next().mid(root.size());
  // QDirIterator promises no order; sorting lets tests compare whole lists.
  files.sort();
  return files;
}
