// velmora-camera-sim: a network camera for tests and the demo station. Prints the port it
// listens on as the first line of its output.

#include "TCameraSimulator.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <cstdio>

#include <unistd.h>

// Reads the options into the settings, then serves until the event loop ends. Bad options exit
// with 2, a port that cannot be opened with 1.
int main(int argc, char **argv) {
  // Frames are painted without a screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // The platform plugin is chosen in this constructor, so the variable has to be set before it.
  // Drawing text into an image also needs this object to exist.
  QGuiApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Network camera simulator on 127.0.0.1"));
  parser.addHelpOption();
  const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port to listen on; 0 picks a free one."), QStringLiteral("port"), QStringLiteral("0"));
  const QCommandLineOption channels(QStringLiteral("channels"), QStringLiteral("Number of channels, 1 or 2."), QStringLiteral("n"), QStringLiteral("2"));
  const QCommandLineOption noChannel2(QStringLiteral("no-channel2"), QStringLiteral("The device has channel 1 only."));
  const QCommandLineOption fps(QStringLiteral("fps"), QStringLiteral("Frames per second."), QStringLiteral("n"), QStringLiteral("15"));
  const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("Frame size WxH."), QStringLiteral("WxH"), QStringLiteral("704x576"));
  const QCommandLineOption quality(QStringLiteral("quality"), QStringLiteral("JPEG quality 1-100."), QStringLiteral("q"), QStringLiteral("80"));
  const QCommandLineOption auth(QStringLiteral("auth"), QStringLiteral("none, basic or digest."), QStringLiteral("scheme"), QStringLiteral("digest"));
  const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Login user."), QStringLiteral("name"), QStringLiteral("admin"));
  const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("Login password (or VELMORA_CAMERA_SIM_PASSWORD)."), QStringLiteral("text"));
  const QCommandLineOption slow(QStringLiteral("slow"), QStringLiteral("Delay every answer by this many milliseconds."), QStringLiteral("ms"), QStringLiteral("0"));
  const QCommandLineOption slowSnapshots(QStringLiteral("slow-snapshots"), QStringLiteral("Delay granted snapshots by this many milliseconds more."), QStringLiteral("ms"), QStringLiteral("0"));
  const QCommandLineOption broken(QStringLiteral("broken-snapshots"), QStringLiteral("Serve snapshots cut off halfway (a broken JPEG, sent in full)."));
  const QCommandLineOption refuse(QStringLiteral("refuse-logins"), QStringLiteral("Refuse every login."));
  const QCommandLineOption boundary(QStringLiteral("boundary"), QStringLiteral("The stream's multipart boundary parameter."), QStringLiteral("text"), QStringLiteral("velmoraframe"));
  const QCommandLineOption bare(QStringLiteral("bare-delimiters"), QStringLiteral("Write the boundary parameter itself as the delimiter line, as some cameras do."));
  const QCommandLineOption plate(QStringLiteral("plate"), QStringLiteral("The licence plate drawn in its pictures and read by its recognition, told as JSON by /channels/N/plate; a line 'plate TEXT' on standard input changes it."), QStringLiteral("text"));
  parser.addOptions({port, channels, noChannel2, fps, size, quality, auth, user, password, slow, slowSnapshots, broken, refuse, boundary, bare, plate});
  // Handles --help and unknown options itself by ending the program, so the code below sees only
  // options that parsed.
  parser.process(app);

  TSimSettings settings;
  // Cleared by each failed check instead of leaving at once, so one run tells about all the bad
  // options it finds.
  bool ok = true;
  // Reads a whole number and checks it against both limits, which are themselves allowed. A bad
  // value is still returned, but the test of ok below leaves before the settings are used.
  const auto number = [&parser, &ok](const QCommandLineOption &option, int low, int high) {
    bool valid = false;
    const int value = parser.value(option).toInt(&valid);
    if (!valid || value < low || value > high) {
      std::fprintf(stderr, "velmora-camera-sim: bad --%s\n", qPrintable(option.names().constFirst()));
      ok = false;
    }
    return value;
  };
  // The upper limit of 65535 is what makes the cast to 16 bits lossless.
  settings.Port = static_cast<quint16>(number(port, 0, 65535));
  // With --no-channel2 the value of --channels is neither used nor checked.
  settings.Channels = parser.isSet(noChannel2) ? 1 : number(channels, 1, 2);
  settings.Fps = number(fps, 1, 60);
  settings.Quality = number(quality, 1, 100);
  settings.SlowMs = number(slow, 0, 600000);
  settings.SlowSnapshotMs = number(slowSnapshots, 0, 600000);
  settings.RefuseLogins = parser.isSet(refuse);
  settings.BrokenSnapshots = parser.isSet(broken);
  // Converted to bytes first, so the length check below counts bytes.
  settings.Boundary = parser.value(boundary).toLatin1();
  settings.BareDelimiters = parser.isSet(bare);
  settings.Plate = parser.value(plate);
  // RFC 2046: 1 to 70 characters, none of them a line break.
  if (settings.Boundary.isEmpty() || settings.Boundary.size() > 70 || settings.Boundary.contains('\r') ||
      settings.Boundary.contains('\n')) {
    std::fprintf(stderr, "velmora-camera-sim: bad --boundary\n");
    ok = false;
  }
  // "704x576" gives two parts. A missing part reads as an empty string and so as 0, which the
  // lower limit of 16 refuses; "704x576x1" fails on the number of parts.
  const QStringList dimensions = parser.value(size).split(QLatin1Char('x'));
  settings.FrameSize = QSize(dimensions.value(0).toInt(), dimensions.value(1).toInt());
  if (dimensions.size() != 2 || settings.FrameSize.width() < 16 || settings.FrameSize.height() < 16 ||
      settings.FrameSize.width() > 4096 || settings.FrameSize.height() > 4096) {
    std::fprintf(stderr, "velmora-camera-sim: bad --size\n");
    ok = false;
  }
  // The names are matched exactly, in lower case; an unknown one leaves settings.Auth as it was.
  if (!TSimAuthenticator::ParseScheme(parser.value(auth), settings.Auth)) {
    std::fprintf(stderr, "velmora-camera-sim: bad --auth\n");
    ok = false;
  }
  settings.User = parser.value(user).toUtf8();
  // The option wins over the environment variable even when it is given empty; the variable is
  // read only if the option is absent.
  settings.Password = parser.isSet(password) ? parser.value(password).toUtf8()
                                             : qgetenv("VELMORA_CAMERA_SIM_PASSWORD");
  if (settings.Auth != TSimAuthenticator::TScheme::None && settings.Password.isEmpty()) {
    std::fprintf(stderr, "velmora-camera-sim: a password is needed unless --auth none\n");
    ok = false;
  }
  if (!ok)
    return 2;

  TCameraSimulator simulator(settings);
  if (!simulator.Listen()) {
    std::fprintf(stderr, "velmora-camera-sim: cannot listen on 127.0.0.1:%u\n", settings.Port);
    return 1;
  }
  // Asks the simulator for its port, not the settings, because with --port 0 the number is known
  // only after Listen. The flush below matters when the output is a pipe: the line would otherwise
  // sit in the buffer while the reader waits for it.
  std::printf("%u\n", simulator.Port());
  std::fflush(stdout);
  // Lines on standard input: "plate TEXT" puts another truck's plate in the scene ("plate"
  // alone: none), answered by "plate TEXT" once it is.
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  // Holds an unfinished line between reads. The handler captures it by reference, which works
  // because app.exec() runs inside this function while the locals still exist.
  QByteArray pending;
  QObject::connect(&input, &QSocketNotifier::activated, &simulator, [&] {
    char buffer[512];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // A descriptor at its end stays readable, so the notifier would fire without pause if left
    // enabled. The simulator goes on serving with the last plate.
    if (n <= 0) {
      input.setEnabled(false);
      return;
    }
    pending.append(buffer, n);
    // One read may bring several lines or part of one. After "plate A1\npla" the first line is
    // handled and "pla" waits for the rest.
    for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
      const QString line = QString::fromUtf8(pending.left(end)).trimmed();
      pending.remove(0, end + 1);
      // The blank is part of the prefix, so "plates" does not match. Trimming has already removed
      // a carriage return at the end of the line.
      if (line == QLatin1String("plate") || line.startsWith(QLatin1String("plate "))) {
        // Position 6 is just past "plate "; for "plate" alone nothing is left, and the empty text
        // takes the plate away. The answer is printed after this call, so whoever reads it knows
        // the change has been made.
        simulator.SetPlate(line.mid(6).trimmed());
        std::printf("plate %s\n", line.mid(6).trimmed().toUtf8().constData());
        std::fflush(stdout);
      }
    }
  });
  return app.exec();
}
