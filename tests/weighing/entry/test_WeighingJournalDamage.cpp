// The journal file damaged as stations find it (cut short, overwritten, one record changed,
// a table of another shape, another database), held by another program, on a full or
// read-only disk, and as the first stations wrote it (records without a checksum).

#include "weighing/entry/TJournalHolder.h"

#include "platform/base/Exception.h"
#include "weighing/JournalRecord.h"
#include "weighing/TWeighingJournal.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

namespace {

constexpr int kRecords = 20;

QString Key(int i) { return QStringLiteral("20261222110500%1").arg(i, 3, 10, QLatin1Char('0')); }

// A weighing of about 1.5 kB, so twenty of them fill several pages of the file.
TJournalRecord Weighing(int i) {
  return {Key(i),
          {{QStringLiteral("TRUCK_NUMBER"), QStringLiteral("粤A%1").arg(60000 + i)},
           {QStringLiteral("REAL_WEIGHT"), 15000.5 + i},
           {QStringLiteral("SEQ_NO"), qint64(i)},
           {QStringLiteral("OPTTIME"), QDateTime(QDate(2026, 12, 22), QTime(11, 5, i % 60))},
           // As the server's date-times are on a day the local offset changes.
           {QStringLiteral("ZONED"), QDateTime(QDate(2026, 3, 29), QTime(1, 30, i % 60), QTimeZone("Europe/Berlin"))},
           {QStringLiteral("NOTE"), QStringLiteral("record-%1;").arg(i, 3, 10, QLatin1Char('0')).repeated(60)},
           {QStringLiteral("TRUCK_PHONE"), QVariant()}}};
}

std::string Show(const TJournalRecord &record) {
  QString text = record.Key;
  for (const auto &[name, value] : record.Values)
    text += QStringLiteral(" %1=%2(%3)").arg(name, value.toString().left(40), QString::fromLatin1(value.typeName()));
  return text.toStdString();
}

bool Same(const TJournalRecord &a, const TJournalRecord &b) {
  if (a.Key != b.Key || a.Values.size() != b.Values.size()) return false;
  for (size_t i = 0; i < a.Values.size(); ++i)
    if (a.Values[i].first != b.Values[i].first || a.Values[i].second.typeId() != b.Values[i].second.typeId() ||
        a.Values[i].second != b.Values[i].second)
      return false;
  return true;
}

QByteArray ReadAll(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

void WriteJournal(const QString &file, int count = kRecords) {
  TWeighingJournal journal(file);
  for (int i = 0; i < count; ++i) journal.Write(Weighing(i));
}

// SQL straight on a file, as another program would run it.
void Exec(const QString &file, const QString &sql) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
  char *error = nullptr;
  const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

QVariant Scalar(const QString &file, const char *sql) {
  sqlite3 *db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt *statement = nullptr;
  QVariant value;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
    value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

// A record as the first stations stored it: the values alone, no checksum.
QByteArray LegacyStored(const TJournalRecord &record) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_6_4);
  out << qint32(record.Values.size());
  for (const auto &[name, value] : record.Values) out << name << value;
  return bytes;
}

const QString kLegacyTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS PENDING_WEIGHING (SEQ INTEGER PRIMARY KEY AUTOINCREMENT, "
    "GUID TEXT NOT NULL UNIQUE, RECORD BLOB NOT NULL)");

// A journal file as the first stations wrote it, with these stored forms.
void WriteLegacyJournal(const QString &file, const std::vector<std::pair<QString, QByteArray>> &rows,
                        const QString &table = kLegacyTable) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, table.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
  for (const auto &[key, stored] : rows) {
    sqlite3_stmt *statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO PENDING_WEIGHING (GUID, RECORD) VALUES (?1, ?2)", -1, &statement,
                                 nullptr),
              SQLITE_OK);
    const QByteArray text = key.toUtf8();
    sqlite3_bind_text(statement, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(statement, 2, stored.constData(), int(stored.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
}

// Changes one character of record `i`'s note where it lies in the file, leaving SQLite's
// own structure whole.
void ChangeNoteInFile(const QString &file, int i) {
  QByteArray bytes = ReadAll(file);
  const QString mark = QStringLiteral("record-%1;").arg(i, 3, 10, QLatin1Char('0'));
  QByteArray utf16;
  for (const QChar c : mark) utf16.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
  const qsizetype at = bytes.indexOf(utf16);
  ASSERT_GE(at, 0);
  bytes[at + 1] = 'R';  // "record" becomes "Record"
  WriteAll(file, bytes);
}

// The folder's files, sorted, as one text.
std::string Entries(const QString &dir) {
  return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name).join(QLatin1Char(' ')).toStdString();
}

// Every record the journal holds is one of those written, unchanged.
void ExpectOriginals(const std::vector<TJournalRecord> &records) {
  for (const TJournalRecord &record : records) {
    bool ok = false;
    const int i = record.Key.right(3).toInt(&ok);
    if (ok) {
      EXPECT_TRUE(Same(record, Weighing(i))) << Show(record);
    } else {
      ADD_FAILURE() << "unknown record " << Show(record);
    }
  }
}

struct TDamageCase {
  const char *Name;
  std::function<void(const QString &file)> Damage;
  int RecoveredMin, RecoveredMax;  // how many come back
  int SetAside;                    // records read that failed their checks; -1: any
  const char *Cause;               // part of the cause named
};

class JournalDamageTest : public ::testing::TestWithParam<TDamageCase> {};

TEST_P(JournalDamageTest, TheDamagedFileIsSetAsideAndEveryReadableRecordComesBack) {
  const TDamageCase &c = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("WeighingJournal.db"));
  c.Damage(file);
  if (HasFatalFailure()) return;
  const QByteArray damaged = ReadAll(file);

  std::vector<TJournalRecord> records;
  QString notice, copy;
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  {
    const TWeighingJournal journal(file);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Whatever the file says, opening it takes no more than a few records' worth.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kB more at the peak";
    ASSERT_TRUE(journal.Recovery().has_value());
    const TJournalRecovery &recovery = *journal.Recovery();
    copy = recovery.DamagedCopy;
    records = journal.Records();
    notice = journal.RecoveryNotice();
    EXPECT_EQ(recovery.Recovered, int(records.size()));
    if (c.SetAside >= 0) {
      EXPECT_EQ(recovery.SetAside, c.SetAside);
    }
    EXPECT_TRUE(recovery.Cause.contains(QString::fromUtf8(c.Cause))) << recovery.Cause.toStdString();
  }
  EXPECT_GE(int(records.size()), c.RecoveredMin);
  EXPECT_LE(int(records.size()), c.RecoveredMax);
  ExpectOriginals(records);
  // In their order.
  for (size_t i = 1; i < records.size(); ++i) EXPECT_LT(records[i - 1].Key, records[i].Key);

  // The damaged file lies beside, named for when it was found, exactly as it was.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^WeighingJournal\\.damaged-\\d{8}-\\d{6}(-\\d+)?\\.db$"))
                  .match(QFileInfo(copy).fileName())
                  .hasMatch())
      << copy.toStdString();
  EXPECT_EQ(QFileInfo(copy).absolutePath(), QFileInfo(file).absolutePath());
  EXPECT_EQ(ReadAll(copy), damaged);
  EXPECT_EQ(Entries(dir.path()), (QFileInfo(copy).fileName() + QStringLiteral(" WeighingJournal.db")).toStdString());
  EXPECT_TRUE(notice.contains(copy)) << notice.toStdString();
  EXPECT_TRUE(notice.contains(QStringLiteral("恢复%1条").arg(records.size()))) << notice.toStdString();
  if (c.SetAside > 0) {
    EXPECT_TRUE(notice.contains(QStringLiteral("%1条记录未通过校验").arg(c.SetAside))) << notice.toStdString();
  }

  // The new journal is whole: opened again it is not damaged, and it takes new weighings.
  TWeighingJournal again(file);
  EXPECT_FALSE(again.Recovery().has_value());
  EXPECT_EQ(again.Count(), int(records.size()));
  again.Write(Weighing(99));
  EXPECT_EQ(again.Count(), int(records.size()) + 1);
}

const TDamageCase kDamageCases[] = {
    {"CutShort",
     [](const QString &file) {
       WriteJournal(file);
       QFile(file).resize(QFile(file).size() * 6 / 10);
     },
     1, kRecords - 1, -1, ""},
    {"CutInsideTheHeader",
     [](const QString &file) {
       WriteJournal(file);
       QFile(file).resize(60);
     },
     0, 0, 0, ""},
    {"RandomBytes",
     [](const QString &file) {
       QByteArray bytes(20000, '\0');
       QRandomGenerator random(22);
       for (char &b : bytes) b = char(random.generate());
       WriteAll(file, bytes);
     },
     0, 0, 0, "not a database"},
    // A page in the middle: the records on both sides of it come back.
    {"OnePageOverwritten",
     [](const QString &file) {
       WriteJournal(file);
       QByteArray bytes = ReadAll(file);
       const qsizetype page = 4096, at = (bytes.size() / page / 2) * page;
       QRandomGenerator random(7);
       for (qsizetype i = at; i < at + page; ++i) bytes[i] = char(random.generate());
       WriteAll(file, bytes);
     },
     2, kRecords - 1, 0, ""},
    {"OneRecordChanged", [](const QString &file) {
       WriteJournal(file);
       ChangeNoteInFile(file, 7);
     },
     kRecords - 1, kRecords - 1, 1, "未通过校验"},
    // A count of the first stations' format that asks for 51 GB.
    {"ACraftedCount",
     [](const QString &file) {
       QByteArray crafted;
       QDataStream out(&crafted, QIODevice::WriteOnly);
       out.setVersion(QDataStream::Qt_6_4);
       out << qint32(1) << QStringLiteral("NOTE") << quint32(QMetaType::QVariantList) << qint8(0)
           << quint32(0x60000000);
       WriteLegacyJournal(file, {{Key(0), LegacyStored(Weighing(0))}, {Key(1), crafted},
                                 {Key(2), LegacyStored(Weighing(2))}});
     },
     2, 2, 1, "未通过校验"},
    // A date-time of a named time zone whose name leads to a FIFO: reading it would hang.
    {"ATimeZoneThatIsAFifo",
     [](const QString &file) {
       static QTemporaryDir elsewhere;
       const QString fifo = elsewhere.filePath(QStringLiteral("zone"));
       ASSERT_TRUE(QFileInfo::exists(fifo) || mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
       QByteArray crafted;
       QDataStream out(&crafted, QIODevice::WriteOnly);
       out.setVersion(QDataStream::Qt_6_4);
       out << qint32(1) << QStringLiteral("OPTTIME") << quint32(QMetaType::QDateTime) << qint8(0)
           << qint64(2461032) << quint32(40000000) << qint8(Qt::TimeZone)
           << (QStringLiteral("../../../../../../../..") + fifo);
       WriteLegacyJournal(file, {{Key(0), LegacyStored(Weighing(0))}, {Key(1), crafted}});
     },
     1, 1, 1, "未通过校验"},
    {"ATableOfAnotherShape",
     [](const QString &file) {
       WriteLegacyJournal(file, {{Key(3), LegacyStored(Weighing(3))}, {Key(4), LegacyStored(Weighing(4))}},
                          QStringLiteral("CREATE TABLE PENDING_WEIGHING (GUID TEXT, RECORD BLOB, NOTE TEXT)"));
     },
     2, 2, 0, "表结构不符"},
    // A file of someone else's whose journal table is a view, or has a column computed, that
    // makes hundreds of MB for each row read (SQLite computes it once as the row goes in).
    {"AViewThatMakes900MB",
     [](const QString &file) {
       Exec(file, QStringLiteral("create view PENDING_WEIGHING as select 1 as SEQ, 'k' as GUID, "
                                 "printf('%.*c', 900000000, 'x') as RECORD"));
     },
     0, 0, 0, "没有称重日志的表"},
    {"AColumnThatMakes200MB",
     [](const QString &file) {
       Exec(file, QStringLiteral("create table PENDING_WEIGHING (SEQ integer primary key, GUID text, N integer, "
                                 "RECORD blob generated always as (printf('%.*c', N, 'x'))); "
                                 "insert into PENDING_WEIGHING (GUID, N) values ('k1', 10), ('k2', 200000000)"));
     },
     0, 0, 0, "表结构不符"},
    {"AnotherDatabase",
     [](const QString &file) {
       Exec(file, QStringLiteral("create table TAB_VELMORA_MANAGER (GUID text); "
                                 "insert into TAB_VELMORA_MANAGER values ('x')"));
     },
     0, 0, 0, "没有称重日志的表"},
};

INSTANTIATE_TEST_SUITE_P(Damage, JournalDamageTest, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<TDamageCase> &info) { return std::string(info.param.Name); });

// A small disk of its own (a tmpfs), full or read-only, for the cases below.
class TSmallDisk {
public:
  TSmallDisk() {
    EXPECT_TRUE(FDir.isValid());
    // Mounting needs root; the tests run as root (a station's disk cannot be filled otherwise).
    FMounted = geteuid() == 0 &&
               ::mount("tmpfs", QFile::encodeName(FDir.path()).constData(), "tmpfs", 0, "size=256k") == 0;
    EXPECT_TRUE(FMounted) << "a tmpfs cannot be mounted here: " << strerror(errno);
  }
  ~TSmallDisk() {
    if (FMounted) ::umount2(QFile::encodeName(FDir.path()).constData(), MNT_DETACH);
  }
  bool Mounted() const { return FMounted; }
  QString Path() const { return FDir.path(); }
  QString File(const QString &name) const { return FDir.filePath(name); }
  void Fill() const {
    QFile filler(File(QStringLiteral("filler")));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    while (filler.write(QByteArray(1024, 'x')) == 1024 && filler.flush()) {
    }
  }
  void MakeReadOnly() const {
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(FDir.path()).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                      "size=256k"),
              0)
        << strerror(errno);
  }

private:
  QTemporaryDir FDir;
  bool FMounted = false;
};

struct TRefusalCase {
  const char *Name;
  // Makes the journal (or none) in `disk`, and the condition; returns the journal's name.
  std::function<void(TSmallDisk &disk, const QString &file, std::optional<TJournalHolder> &other)> Make;
  std::vector<const char *> Says;     // parts of the message
  std::vector<const char *> Not;      // what it must not say
};

class JournalRefusalTest : public ::testing::TestWithParam<TRefusalCase> {};

// Nothing is moved or changed and the message says why: the file is not damaged, or the
// new journal cannot be written.
TEST_P(JournalRefusalTest, NothingIsMovedAndTheMessageSaysWhy) {
  const TRefusalCase &c = GetParam();
  TSmallDisk disk;
  ASSERT_TRUE(disk.Mounted());
  const QString file = disk.File(QStringLiteral("WeighingJournal.db"));
  std::optional<TJournalHolder> other;
  c.Make(disk, file, other);
  if (HasFatalFailure()) return;
  const std::string before = Entries(disk.Path());
  const QByteArray bytes = ReadAll(file);
  QString message;
  try {
    TWeighingJournal journal(file);
    ADD_FAILURE() << "opened";
  } catch (const Exception &e) {
    message = e.Message();
  }
  other.reset();
  EXPECT_TRUE(message.contains(file)) << message.toStdString();
  for (const char *part : c.Says) EXPECT_TRUE(message.contains(QString::fromUtf8(part))) << message.toStdString();
  for (const char *part : c.Not) EXPECT_FALSE(message.contains(QString::fromUtf8(part))) << message.toStdString();
  EXPECT_EQ(Entries(disk.Path()), before);
  EXPECT_EQ(ReadAll(file), bytes);
}

const TRefusalCase kRefusalCases[] = {
    {"LockedByAnotherProgram",
     [](TSmallDisk &, const QString &file, std::optional<TJournalHolder> &other) {
       WriteJournal(file, 3);
       other.emplace(file);
     },
     {"正被其他程序使用", "无法读取"}, {"损坏", "写入"}},
    {"DamagedOnAFullDisk",
     [](TSmallDisk &disk, const QString &file, std::optional<TJournalHolder> &) {
       WriteJournal(file, 3);
       ChangeNoteInFile(file, 1);
       disk.Fill();
     },
     {"已损坏", "磁盘空间已满", "原文件未作改动"}, {}},
    {"NewOnAFullDisk",
     [](TSmallDisk &disk, const QString &, std::optional<TJournalHolder> &) { disk.Fill(); },
     {"磁盘空间已满", "无法写入"}, {"损坏", "读取"}},
    {"FirstStationsJournalOnAReadOnlyDisk",
     [](TSmallDisk &disk, const QString &file, std::optional<TJournalHolder> &) {
       WriteLegacyJournal(file, {{Key(0), LegacyStored(Weighing(0))}});
       disk.MakeReadOnly();
     },
     {"写入失败", "readonly"}, {"读取", "损坏"}},
    {"DamagedOnAReadOnlyDisk",
     [](TSmallDisk &disk, const QString &file, std::optional<TJournalHolder> &) {
       WriteJournal(file, 3);
       ChangeNoteInFile(file, 1);
       disk.MakeReadOnly();
     },
     {"已损坏", "无法建立新的日志", "原文件未作改动"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Refusal, JournalRefusalTest, ::testing::ValuesIn(kRefusalCases),
                         [](const ::testing::TestParamInfo<TRefusalCase> &info) { return std::string(info.param.Name); });

}  // namespace

// A full disk does not stop a whole journal from opening: nothing is written as it opens.
TEST(WeighingJournalTest, AWholeJournalOnAFullDiskOpensWithEveryRecord) {
  TSmallDisk disk;
  ASSERT_TRUE(disk.Mounted());
  const QString file = disk.File(QStringLiteral("WeighingJournal.db"));
  WriteJournal(file, 3);
  disk.Fill();
  const TWeighingJournal journal(file);
  EXPECT_FALSE(journal.Recovery().has_value());
  const std::vector<TJournalRecord> records = journal.Records();
  ASSERT_EQ(records.size(), 3u);
  ExpectOriginals(records);
}

// Stations have weighings pending in files of the first format: they come back unchanged,
// the file takes the checksummed format, and from then on a changed record is caught.
TEST(WeighingJournalTest, AJournalOfTheFirstFormatIsReadAndItsRecordsGetChecksums) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("WeighingJournal.db"));
  WriteLegacyJournal(file, {{Key(0), LegacyStored(Weighing(0))}, {Key(1), LegacyStored(Weighing(1))},
                            {Key(2), LegacyStored(Weighing(2))}});
  EXPECT_EQ(Scalar(file, "PRAGMA user_version").toInt(), 0);
  {
    const TWeighingJournal journal(file);
    EXPECT_FALSE(journal.Recovery().has_value());
    const std::vector<TJournalRecord> records = journal.Records();
    ASSERT_EQ(records.size(), 3u);
    ExpectOriginals(records);
    EXPECT_EQ(records[1].Key, Key(1));
    const QDateTime zoned = records[0].Values[4].second.toDateTime();
    EXPECT_EQ(zoned.timeSpec(), Qt::TimeZone);
    EXPECT_EQ(zoned.timeZone().id(), QByteArray("Europe/Berlin"));
  }
  EXPECT_EQ(Scalar(file, "PRAGMA user_version").toInt(), 1);
  EXPECT_EQ(Entries(dir.path()), "WeighingJournal.db");

  ChangeNoteInFile(file, 1);
  const TWeighingJournal journal(file);
  ASSERT_TRUE(journal.Recovery().has_value());
  EXPECT_EQ(journal.Recovery()->SetAside, 1);
  ASSERT_EQ(journal.Count(), 2);
  EXPECT_EQ(journal.Records()[1].Key, Key(2));
}

// Random changes to one record's stored bytes, SQLite's structure left whole: the record
// never comes back with other values; it is set aside and the others come back.
TEST(WeighingJournalTest, NoRandomChangeOfARecordComesBackAltered) {
  QRandomGenerator random(120);
  for (int round = 0; round < 120; ++round) {
    SCOPED_TRACE(round);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("WeighingJournal.db"));
    WriteJournal(file, 3);
    const QByteArray stored =
        QByteArray::fromHex(Scalar(file, "SELECT hex(RECORD) FROM PENDING_WEIGHING WHERE SEQ = 2").toByteArray());
    ASSERT_FALSE(stored.isEmpty());
    QByteArray changed = stored;
    const qsizetype at = qsizetype(random.bounded(quint32(changed.size())));
    changed[at] = char(changed[at] ^ (round % 2 ? char(1 << random.bounded(8)) : char(1 + random.bounded(255))));
    Exec(file, QStringLiteral("UPDATE PENDING_WEIGHING SET RECORD = x'%1' WHERE SEQ = 2")
                   .arg(QString::fromLatin1(changed.toHex())));
    const TWeighingJournal journal(file);
    const std::vector<TJournalRecord> records = journal.Records();
    ExpectOriginals(records);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Key, Key(0));
    EXPECT_EQ(records[1].Key, Key(2));
    ASSERT_TRUE(journal.Recovery().has_value());
    EXPECT_EQ(journal.Recovery()->SetAside, 1);
  }
}

// What the reading would set aside as damaged is never written: it is refused at the post.
TEST(WeighingJournalTest, ARecordBeyondTheBoundsIsRefusedAndNothingIsWritten) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("WeighingJournal.db"));
  TWeighingJournal journal(file);
  journal.Write(Weighing(0));
  TJournalRecord many = Weighing(1), large = Weighing(2), keyed = Weighing(3);
  for (int i = 0; i < kJournalMaxFields; ++i) many.Values.emplace_back(QStringLiteral("F%1").arg(i), i);
  large.Values.emplace_back(QStringLiteral("NOTE2"), QString(int(kJournalMaxRecordBytes / 2), QLatin1Char('x')));
  keyed.Key = QString(int(kJournalMaxKeyLength) + 1, QLatin1Char('9'));
  for (const TJournalRecord &record : {many, large, keyed}) {
    SCOPED_TRACE(record.Values.size());
    EXPECT_THROW(journal.Write(record), Exception);
  }
  EXPECT_EQ(journal.Count(), 1);
  const TWeighingJournal again(file);
  EXPECT_FALSE(again.Recovery().has_value());
  EXPECT_EQ(again.Count(), 1);
}

// A recovery cut short just after the damaged file was moved aside: the new journal, made
// whole before the move, is taken as the journal.
TEST(WeighingJournalTest, ARecoveryCutShortAfterTheMoveKeepsTheRecoveredRecords) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("WeighingJournal.db"));
  WriteJournal(dir.filePath(QStringLiteral("WeighingJournal.recovering.db")), 2);
  const TWeighingJournal journal(file);
  EXPECT_FALSE(journal.Recovery().has_value());
  const std::vector<TJournalRecord> records = journal.Records();
  ASSERT_EQ(records.size(), 2u);
  ExpectOriginals(records);
  EXPECT_EQ(Entries(dir.path()), "WeighingJournal.db");
}

// A record moved to a new key (a key the server holds for another weighing) is stored anew
// under it: the checksum covers the key, and the journal opened again finds nothing damaged.
TEST(WeighingJournalTest, ARecordMovedToANewKeyPassesItsChecksum) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("WeighingJournal.db"));
  {
    TWeighingJournal journal(file);
    for (int i = 0; i < 3; ++i) journal.Write(Weighing(i));
    TJournalRecord moved = Weighing(1);
    moved.Key = Key(7);
    journal.ReKey(Key(1), moved);
  }
  const TWeighingJournal journal(file);
  EXPECT_FALSE(journal.Recovery().has_value());
  const std::vector<TJournalRecord> records = journal.Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].Key, Key(7));  // in the place of the record it was
  EXPECT_EQ(records[1].Values.size(), Weighing(1).Values.size());
  EXPECT_EQ(records[1].Values[0].second, Weighing(1).Values[0].second);
}
