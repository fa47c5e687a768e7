// velmora-host and velmora-admin with hostile files in the station folder and the user's key
// folder: a key file that is a FIFO, settings files others can read, damaged and oversized
// settings files and report templates; and the host crashing with secrets in its memory.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString Bin(const char *name) { return qEnvironmentVariable("VELMORA_BIN_DIR") + QLatin1Char('/') + QLatin1String(name); }

struct TRun {
  int Status = -1;
  QStringList Lines;
  QString Err;
  QString Text() const { return Lines.join(QLatin1Char('\n')); }
};

// A seeded station on SQLite, with a key folder of its own.
class HostFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Home.isValid());
    ASSERT_TRUE(Config.isValid());
    WriteFile(QStringLiteral("velmora.ini"),
              "[Station]\nSite=广州天河站\nSiteCode=510101\nEmployeeName=张三\n\n"
              "[Rights]\nfrm_Velmora=111\nfrm_calWeightInput=111\n",
              0600);
    ASSERT_EQ(Admin({QStringLiteral("init")}).Status, 0);
    ASSERT_EQ(Admin({QStringLiteral("seed"), QStringLiteral("--demo")}).Status, 0);
  }

  void WriteFile(const QString &name, const QByteArray &bytes, mode_t mode = 0644) const {
    const QString path = Home.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
  }
  QByteArray ReadFile(const QString &name) const {
    QFile f(Home.filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
  }

  TRun Run(const char *program, const QStringList &args, const QByteArray &input = {}, int timeoutMs = 120000) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Config.path());
    env.remove(QStringLiteral("VELMORA_CAMERA_PASSWORD"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(Home.path());
    p.start(Bin(program), args);
    p.write(input);
    p.closeWriteChannel();
    TRun run;
    if (!p.waitForFinished(timeoutMs)) {
      p.kill();
      p.waitForFinished();
      ADD_FAILURE() << program << " did not finish within " << timeoutMs << " ms";
    } else {
      run.Status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    run.Lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.Err = QString::fromUtf8(p.readAllStandardError());
    return run;
  }
  TRun Admin(const QStringList &args, const QByteArray &input = {}) const {
    return Run("velmora-admin", QStringList{QStringLiteral("--home"), Home.path()} + args, input);
  }
  TRun Host(const QString &script, int timeoutMs = 120000) const {
    WriteFile(QStringLiteral("scenario.txt"), script.toUtf8());
    return Run("velmora-host", {QStringLiteral("--home"), Home.path(), QStringLiteral("--script"),
                                Home.filePath(QStringLiteral("scenario.txt"))},
               {}, timeoutMs);
  }
  QString KeyFile() const { return Config.filePath(QStringLiteral("velmora/secret.key")); }

  QTemporaryDir Home, Config;
};

}  // namespace

// A FIFO as key file held the entry window (and the host) for ever as it decrypted the camera
// password. Each bad key file is refused at once, saying how to put it right.
TEST_F(HostFilesTest, ABadKeyFileIsRefusedAsTheEntryWindowOpensInsteadOfHangingTheHost) {
  ASSERT_EQ(Admin({QStringLiteral("camera"), QStringLiteral("--address"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                   QStringLiteral("9")},
                  "Cam-Pass-7\n")
                .Status,
            0);
  ASSERT_TRUE(QFileInfo(KeyFile()).isFile());
  ASSERT_TRUE(QFile::rename(KeyFile(), KeyFile() + QStringLiteral(".good")));
  const struct {
    const char *Name;
    std::function<void(const QString &)> Make;
    const char *Fix;
  } cases[] = {
      {"FIFO", [](const QString &k) { ASSERT_EQ(::mkfifo(QFile::encodeName(k).constData(), 0600), 0); }, "rm "},
      {"mode 0644", [](const QString &k) {
         ASSERT_TRUE(QFile::copy(k + QStringLiteral(".good"), k));
         ASSERT_EQ(::chmod(QFile::encodeName(k).constData(), 0644), 0);
       }, "chmod 600 "},
      {"symbolic link", [](const QString &k) { ASSERT_TRUE(QFile::link(k + QStringLiteral(".good"), k)); }, "readlink -f"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    c.Make(KeyFile());
    const TRun run = Host(QStringLiteral("exec frm_calWeightInput111\nshow frm_calWeightInput.edt3\nquit\n"), 60000);
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    const QStringList boxes = run.Lines.filter(QStringLiteral("TRUCK.ini 中保存的摄像机密码无法解密"));
    ASSERT_EQ(boxes.size(), 1) << run.Text().toStdString();
    EXPECT_TRUE(boxes[0].contains(KeyFile())) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QString::fromUtf8(c.Fix))) << boxes[0].toStdString();
    EXPECT_FALSE(run.Text().contains(QStringLiteral("Cam-Pass-7")));
    EXPECT_TRUE(run.Lines.contains(QStringLiteral("open: frm_calWeightInput 计重收费录单"))) << run.Text().toStdString();
    QFile::remove(KeyFile());
  }
}

// The host said nothing about a world-readable velmora.ini with the camera password in it,
// and the admin named only the database password and the settings key.
TEST_F(HostFilesTest, EverySecretOfASettingsFileOthersCanReadIsWarnedAboutByHostAndAdmin) {
  const QByteArray ini = ReadFile(QStringLiteral("velmora.ini")) + "\n[Camera]\nPassword=Cam-Default-3\n";
  const QString path = Home.filePath(QStringLiteral("velmora.ini"));
  const QString warning =
      QStringLiteral("警告：%1 含有 [Camera] Password，但其他用户也能读取它（请执行 chmod 600 %1）").arg(path);
  WriteFile(QStringLiteral("velmora.ini"), ini, 0644);
  const TRun host = Host(QStringLiteral("show frm_Main.lblStatus\nquit\n"));
  ASSERT_EQ(host.Status, 0) << host.Err.toStdString();
  ASSERT_FALSE(host.Lines.isEmpty());
  EXPECT_TRUE(host.Lines[0].contains(warning)) << host.Lines[0].toStdString();
  EXPECT_TRUE(host.Err.contains(warning)) << host.Err.toStdString();
  const TRun admin = Admin({QStringLiteral("sql"), QStringLiteral("select 1")});
  EXPECT_EQ(admin.Status, 0);
  EXPECT_EQ(admin.Err.count(warning), 1) << admin.Err.toStdString();
  for (const TRun &run : {host, admin}) EXPECT_FALSE((run.Text() + run.Err).contains(QStringLiteral("Cam-Default-3")));

  WriteFile(QStringLiteral("velmora.ini"), ini, 0600);
  const TRun quiet = Host(QStringLiteral("show frm_Main.lblStatus\nquit\n"));
  ASSERT_FALSE(quiet.Lines.isEmpty());
  EXPECT_FALSE(quiet.Lines[0].contains(QStringLiteral("警告"))) << quiet.Lines[0].toStdString();
  EXPECT_FALSE(quiet.Err.contains(QStringLiteral("警告")));
  EXPECT_FALSE(Admin({QStringLiteral("sql"), QStringLiteral("select 1")}).Err.contains(QStringLiteral("警告")));
}

// A crash of the host wrote a core file holding the camera password it had decrypted. Even
// with the core limit raised by whoever started it, no core file is written.
TEST_F(HostFilesTest, TheHostLeavesNoCoreFileWhenItCrashes) {
  WriteFile(QStringLiteral("scenario.txt"), "show frm_Main.lblStatus\nwait 60000\nquit\n");
  const QByteArray host = QFile::encodeName(Bin("velmora-host"));
  const QByteArray home = QFile::encodeName(Home.path());
  const QByteArray script = QFile::encodeName(Home.filePath(QStringLiteral("scenario.txt")));
  const QByteArray config = "XDG_CONFIG_HOME=" + QFile::encodeName(Config.path());
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit unlimited{};
    ::getrlimit(RLIMIT_CORE, &unlimited);
    unlimited.rlim_cur = unlimited.rlim_max;  // as high as this user may
    ::setrlimit(RLIMIT_CORE, &unlimited);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    if (::chdir(home.constData()) != 0) ::_exit(127);
    ::putenv(const_cast<char *>(config.constData()));
    ::execl(host.constData(), host.constData(), "--home", home.constData(), "--script", script.constData(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  // Up and running: its first line is printed once the station is open.
  QByteArray first;
  pollfd wait{out[0], POLLIN, 0};
  while (!first.contains('\n') && ::poll(&wait, 1, 60000) > 0) {
    char buffer[4096];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    first.append(buffer, n);
  }
  EXPECT_TRUE(first.startsWith("show: frm_Main.lblStatus")) << first.constData();
  QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
  ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
  const QByteArray table = limits.readAll();
  const qsizetype at = table.indexOf("Max core file size");
  ASSERT_GE(at, 0);
  EXPECT_EQ(table.mid(at).left(table.indexOf('\n', at) - at).simplified(), "Max core file size 0 0 bytes");
  // SIGABRT, as a failed assertion ends it (a sanitizer catches SIGSEGV for its own report).
  ::kill(pid, SIGABRT);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(out[0]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
  EXPECT_FALSE(WCOREDUMP(status)) << "the kernel wrote a core dump";
  EXPECT_EQ(QDir(Home.path()).entryList({QStringLiteral("core*")}, QDir::Files), QStringList());
}

// A binary TRUCK.ini, Scan\ScanConfig.ini or WindowsIni\Velmora.ini was read as empty
// without a word, and the layouts' file was then rewritten as garbled text. Each is told once,
// however many readers it has, and left as it was.
TEST_F(HostFilesTest, ADamagedSettingsFileOfTheEntryWindowIsToldOnceAndLeftAsItWas) {
  QByteArray binary = "[VELMORA]\r\nIP=192.168.1.64\r\n";
  for (int i = 0; i < 8192; ++i) binary += char((i * 7919 + i / 7) % 256);
  for (const char *name : {"TRUCK.ini", "Scan/ScanConfig.ini", "WindowsIni/Velmora.ini"}) {
    SCOPED_TRACE(name);
    const QString file = QString::fromUtf8(name);
    WriteFile(file, binary);
    // The video settings' "保存" would write TRUCK.ini; closing saves the grids' layouts.
    const TRun run = Host(QStringLiteral("exec frm_calWeightInput111\nclick frm_calWeightInput.btn4\n"
                                         "click frm_calWeightInput.btn3\nclose frm_calWeightInput\n"
                                         "exec frm_calWeightInput111\nclose frm_calWeightInput\nquit\n"));
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    const QString path = QDir::toNativeSeparators(Home.filePath(file));
    const QStringList told = run.Lines.filter(QStringLiteral("box: 配置文件 | warning | 详细：配置文件 %1 无法读取：它不是文本文件").arg(path));
    EXPECT_EQ(told.size(), 1) << run.Text().toStdString();
    for (const QString &line : run.Lines) EXPECT_LT(line.size(), 400) << line.left(400).toStdString();
    EXPECT_TRUE(ReadFile(file) == binary) << "the file was rewritten";
    if (file == QLatin1String("TRUCK.ini"))
      EXPECT_EQ(run.Lines.filter(QStringLiteral("box: 计重收费录单 | warning | 详细：配置文件 %1 无法读取（它不是文本文件），不会改写它")
                                     .arg(path))
                    .size(),
                1)
          << run.Text().toStdString();
    else
      EXPECT_TRUE(run.Lines.filter(QStringLiteral("视频配置信息保存成功")).size() == 1) << run.Text().toStdString();
    QFile::remove(Home.filePath(file));
    QFile::remove(Home.filePath(QStringLiteral("TRUCK.ini")));
  }
}

// A 70 MB velmora.ini took 1.2 GB, a long line came back as one error line as long.
TEST_F(HostFilesTest, AnOversizedSettingsFileIsRefusedAndALongValueIsCutInTheMessage) {
  const QString path = Home.filePath(QStringLiteral("velmora.ini"));
  QByteArray large = ReadFile(QStringLiteral("velmora.ini")) + "\n[Notes]\n";
  while (large.size() < 3 * 1024 * 1024) large += "Note=a remark that somebody left in the settings file\n";
  WriteFile(QStringLiteral("velmora.ini"), large, 0600);
  const TRun big = Host(QStringLiteral("quit\n"));
  EXPECT_EQ(big.Status, 1);
  EXPECT_EQ(big.Lines, QStringList{QStringLiteral("error: 无法读取站点设置文件 %1：它有 3.0 MB，超过了配置文件的上限 2.0 MB").arg(path)});

  WriteFile(QStringLiteral("velmora.ini"), "[Rights]\nfrm_Velmora=" + QByteArray(1024 * 1024, '1') + "\n", 0600);
  const TRun rights = Host(QStringLiteral("quit\n"));
  EXPECT_EQ(rights.Status, 1);
  ASSERT_EQ(rights.Lines.size(), 1);
  EXPECT_LT(rights.Lines[0].size(), 300) << rights.Lines[0].left(300).toStdString();
  EXPECT_TRUE(rights.Lines[0].contains(QStringLiteral("[Rights] frm_Velmora=111111"))) << rights.Lines[0].left(300).toStdString();
  EXPECT_TRUE(rights.Lines[0].contains(QStringLiteral("（共 1048576 个字符）"))) << rights.Lines[0].left(300).toStdString();

  // A database address as long, in the host's and the admin's error lines.
  WriteFile(QStringLiteral("velmora.ini"), "[Database]\nURL=sqlite:" + QByteArray(1024 * 1024, 'x') + ".db\n", 0600);
  const TRun address = Host(QStringLiteral("quit\n"));
  EXPECT_EQ(address.Status, 1);
  ASSERT_EQ(address.Lines.size(), 1);
  const TRun admin = Admin({QStringLiteral("sql"), QStringLiteral("select 1")});
  EXPECT_EQ(admin.Status, 1);
  for (const QString &line : {address.Lines[0], admin.Err.trimmed()}) {
    EXPECT_LT(line.size(), 500) << line.left(500).toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("个字符） 不存在：请先执行 velmora-admin init"))) << line.left(500).toStdString();
  }
}

// A 50 MB report template took 1.8 GB as the truck pass was printed.
TEST_F(HostFilesTest, AnOversizedReportTemplateIsRefusedNamingTheFileAndTheLimit) {
  QFile source(qEnvironmentVariable("VELMORA_SOURCE_DIR") + QStringLiteral("/data/Report/Velmora1.frf"));
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  const QByteArray pass = source.readAll();
  const QString path = Home.filePath(QStringLiteral("Report/Velmora1.frf"));
  // A good template with white space after it: valid JSON, 5 MB.
  WriteFile(QStringLiteral("Report/Velmora1.frf"), pass + QByteArray(5 * 1024 * 1024, ' '));
  const QString script = QStringLiteral("exec frm_Velmora111\nclick frm_Main.btnQuery\nclick frm_Velmora.Button1\nclick frPreview.btnExit\nquit\n");
  const TRun big = Host(script);
  EXPECT_EQ(big.Status, 0) << big.Err.toStdString();
  EXPECT_EQ(big.Lines.filter(QStringLiteral("报表文件\"%1\"有 5.0 MB，超过了报表模板的上限 4.0 MB").arg(path)).size(), 1)
      << big.Text().toStdString();
  // No preview came up to be closed.
  EXPECT_EQ(big.Lines.filter(QStringLiteral("script: line 4:")).size(), 1) << big.Text().toStdString();

  WriteFile(QStringLiteral("Report/Velmora1.frf"), pass);  // the same template at its own size prints
  const TRun good = Host(script);
  EXPECT_TRUE(good.Lines.filter(QStringLiteral("报表文件")).isEmpty()) << good.Text().toStdString();
  EXPECT_TRUE(good.Lines.filter(QStringLiteral("script: line")).isEmpty()) << good.Text().toStdString();
}
