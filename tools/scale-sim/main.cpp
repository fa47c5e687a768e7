// velmora-scale-sim: a weighing indicator that writes frames to a serial device or to a
// pseudo-terminal it creates.
#include "tools/scale-sim/IndicatorFrames.h"
#include "devices/scale/formats/TIndicatorFormat.h"
#include "tools/scale-sim/TWeightProfile.h"

#include <cerrno>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Used as a printf format: its one %s takes the names of the table formats, so a literal percent
// sign added here must be doubled.
const char KUsage[] =
    "Usage: velmora-scale-sim (--pty [--link PATH] | --device PATH [--baud N]) [options]\n"
    "\n"
    "A weighing indicator: writes weight frames to a serial device, or creates a\n"
    "pseudo-terminal pair and prints the path of the side to open as the first line.\n"
    "\n"
    "  --pty               create a pseudo-terminal pair\n"
    "  --link PATH         with --pty: also make PATH a symbolic link to the side to open,\n"
    "                      and print PATH; a restarted simulator can take the same PATH\n"
    "  --device PATH       write to this serial device instead\n"
    "  --baud N            line speed of --device (9600); 8 data bits, no parity, 1 stop bit.\n"
    "                      With --pty: the indicator's line speed; a reader whose side is\n"
    "                      set to another speed reads garbled bytes, as on a real line\n"
    "  --format NAME       text: \"=\" and the value reversed, e.g. \"=00.0510\" for 15000 kg\n"
    "                      (the scale settings' default); hex: STX \"+\" six digits with two\n"
    "                      decimals implied, checksum, ETX, as raw bytes (default text);\n"
    "                      or a table format: %s\n"
    "  --motion auto|always|never  the motion flag of formats that carry one: auto sets it\n"
    "                      while the weight changes between frames (auto)\n"
    "  --overload KG       frames above KG kilograms say overload (never)\n"
    "  --garbage N         N random bytes between frames (0)\n"
    "  --bad-checksum-every N  every Nth frame with a wrong checksum (never)\n"
    "  --pace-baud N       write byte by byte at the pace of N baud, 10 bits a byte (off)\n"
    "  --profile POINTS    weight in kg over time, linear between points\n"
    "                      (default \"0s:0\"), e.g. 0s:0,3s:15000,20s:15000,25s:0\n"
    "  --noise KG          add uniform noise of +-KG kilograms to each frame (0)\n"
    "  --seed N            seed of the noise (1)\n"
    "  --interval MS       milliseconds between frames (100)\n"
    "  --silent-after S    stop sending after S seconds and stay silent, port held open\n"
    "  --until-end         exit after the profile's last point instead of running on\n"
    "  --repeat            start the profile again after its last point (truck after truck)\n"
    "  --help              this text\n"
    "\n"
    "Frames carry the weight in units of 100 kg: 15000 kg is sent as 0150.00.\n"
    "Runs until killed (SIGINT or SIGTERM), or until the profile's end with --until-end.\n";

// The only thing the signal handler touches; the main loop and the paced sending poll it and stop
// in their own time.
volatile std::sig_atomic_t GStop = 0;

void OnSignal(int) { GStop = 1; }

// The settings of one run, with the defaults the usage text names. -1 in Overload and SilentAfter
// means off, because 0 is a usable value for both.
struct TOptions {
  bool Pty = false;
  std::string Link;
  std::string Device;
  int Baud = 9600;
  bool Hex = false;
  const TIndicatorFormat *Table = nullptr;
  // Tells an explicit --baud 9600 from the default: with --pty only a given speed turns on the
  // line emulation.
  bool BaudGiven = false;
  std::string Motion = "auto";
  double Overload = -1;
  int Garbage = 0;
  int BadChecksumEvery = 0;
  int PaceBaud = 0;
  std::string Profile = "0s:0";
  double Noise = 0;
  unsigned Seed = 1;
  int IntervalMs = 100;
  double SilentAfter = -1;
  bool UntilEnd = false;
  bool Repeat = false;
};

// Does not return, so callers such as Speed need no value after it. Messages go to stderr, which
// keeps stdout for the path.
[[noreturn]] void Fail(const std::string &message) {
  std::fprintf(stderr, "velmora-scale-sim: %s\n", message.c_str());
  std::exit(2);
}

double Number(const char *text, const char *option) {
  char *end = nullptr;
  // strtod reports overflow only through errno and does not reset it, so an old error would
  // otherwise look like a bad value. The end pointer catches the rest: "9600x" stops at the x and
  // is refused.
  errno = 0;
  const double value = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0') Fail(std::string("bad value for ") + option + ": " + text);
  return value;
}

TOptions ParseOptions(int argc, char **argv) {
  TOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Moves the loop's index past the value, so it must be called exactly once for an option that
    // takes one.
    auto value = [&]() -> const char * {
      if (i + 1 >= argc) Fail("missing value for " + arg);
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::string names;
      for (const TIndicatorFormat &f : IndicatorFormats()) names += (names.empty() ? "" : ", ") + f.Name.toStdString();
      std::printf(KUsage, names.c_str());
      std::exit(0);
    } else if (arg == "--pty") {
      o.Pty = true;
    } else if (arg == "--link") {
      o.Link = value();
    } else if (arg == "--device") {
      o.Device = value();
    } else if (arg == "--baud") {
      o.Baud = static_cast<int>(Number(value(), "--baud"));
      o.BaudGiven = true;
    } else if (arg == "--format") {
      const std::string f = value();
      // Text is the case where neither Table nor Hex is set. Each --format sets both again, so the
      // last one given counts.
      o.Table = FindIndicatorFormat(QString::fromStdString(f));
      if (f != "text" && f != "hex" && !o.Table) Fail("--format is text, hex or a table format (see --help)");
      o.Hex = f == "hex";
    } else if (arg == "--motion") {
      o.Motion = value();
      if (o.Motion != "auto" && o.Motion != "always" && o.Motion != "never") Fail("--motion is auto, always or never");
    } else if (arg == "--overload") {
      o.Overload = Number(value(), "--overload");
    } else if (arg == "--garbage") {
      o.Garbage = static_cast<int>(Number(value(), "--garbage"));
    } else if (arg == "--bad-checksum-every") {
      o.BadChecksumEvery = static_cast<int>(Number(value(), "--bad-checksum-every"));
    } else if (arg == "--pace-baud") {
      o.PaceBaud = static_cast<int>(Number(value(), "--pace-baud"));
    } else if (arg == "--profile") {
      o.Profile = value();
    } else if (arg == "--noise") {
      o.Noise = Number(value(), "--noise");
    } else if (arg == "--seed") {
      o.Seed = static_cast<unsigned>(Number(value(), "--seed"));
    } else if (arg == "--interval") {
      o.IntervalMs = static_cast<int>(Number(value(), "--interval"));
    } else if (arg == "--silent-after") {
      o.SilentAfter = Number(value(), "--silent-after");
    } else if (arg == "--until-end") {
      o.UntilEnd = true;
    } else if (arg == "--repeat") {
      o.Repeat = true;
    } else {
      Fail("unknown option " + arg + " (see --help)");
    }
  }
  // Equal sides mean both were given or neither: true and true, or false and false.
  if (o.Pty == !o.Device.empty()) Fail("give either --pty or --device (see --help)");
  if (!o.Link.empty() && !o.Pty) Fail("--link needs --pty");
  // The interval is the main loop's only wait between frames unless bytes are paced; at zero it
  // would spin.
  if (o.IntervalMs < 1) Fail("--interval must be at least 1");
  if (o.Noise < 0) Fail("--noise must not be negative");
  if (o.Repeat && o.UntilEnd) Fail("--repeat and --until-end exclude each other");
  if (o.Garbage < 0 || o.BadChecksumEvery < 0 || o.PaceBaud < 0) Fail("counts must not be negative");
  // The main loop spoils the byte at the format's checksum offset, which means something only when
  // the format has a checksum.
  if (o.BadChecksumEvery > 0 && (!o.Table || o.Table->Checksum == TFrameChecksum::None))
    Fail("--bad-checksum-every needs a table format with a checksum");
  return o;
}

// termios takes its own constants, not plain numbers, so a speed outside this list ends the
// program.
speed_t Speed(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
  }
  Fail("unsupported --baud " + std::to_string(baud));
}

// Changes the settings the terminal already has instead of building new ones. Raw mode keeps the
// driver from altering the frame bytes, for example by turning a line feed into two characters;
// CLOCAL ignores the modem lines, so a cable without them works.
void MakeRaw(int fd, speed_t speed) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) Fail(std::string("tcgetattr: ") + std::strerror(errno));
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) Fail(std::string("tcsetattr: ") + std::strerror(errno));
}

}  // namespace

int main(int argc, char **argv) {
  const TOptions options = ParseOptions(argc, argv);
  TWeightProfile profile;
  try {
    // Parsed before a terminal or link is created, so a bad profile leaves nothing behind.
    profile = TWeightProfile::Parse(options.Profile);
  } catch (const std::invalid_argument &e) {
    Fail(std::string("--profile: ") + e.what());
  }

  // The empty braces zero the flags, so SA_RESTART is not set and a write interrupted by a signal
  // may return EINTR, which `send` accepts.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A write to a closed end then returns an error that can be reported, instead of killing the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  int out = -1;
  // Stays -1 with --device, which is how the closing code knows there is no second descriptor.
  int slave = -1;
  std::string shown;
  // Kept apart from `shown`, which may become the link's path; the clean-up compares the link's
  // target with this name.
  std::string slaveName;
  if (options.Pty) {
    // Non-blocking: with nobody reading, a full queue drops frames instead of stalling us.
    out = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    // The other side can be opened only after both grantpt and unlockpt have succeeded.
    if (out < 0 || ::grantpt(out) != 0 || ::unlockpt(out) != 0)
      Fail(std::string("cannot create a pseudo-terminal: ") + std::strerror(errno));
    const char *name = ::ptsname(out);
    if (!name) Fail("ptsname failed");
    shown = name;
    slaveName = name;
    MakeRaw(out, B9600);  // no echo back to us, no line editing of the frames
    // Held open so the pair lives on while the reader closes and reopens its side.
    slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave < 0) Fail(std::string("cannot open ") + name + ": " + std::strerror(errno));
    if (!options.Link.empty()) {
      // Only a link left by an earlier run is replaced, never a file of someone else's.
      struct stat info {};
      // lstat looks at the link itself. A link whose old terminal is gone would seem absent to
      // stat, and symlink would then fail because the path exists.
      if (::lstat(options.Link.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) Fail(options.Link + " exists and is not a symbolic link");
        ::unlink(options.Link.c_str());
      }
      if (::symlink(name, options.Link.c_str()) != 0)
        Fail("cannot link " + options.Link + ": " + std::strerror(errno));
      shown = options.Link;
    }
  } else {
    // Without O_NONBLOCK the open could wait for a carrier signal, since CLOCAL is set only
    // afterwards. O_NOCTTY keeps the line from becoming the controlling terminal.
    out = ::open(options.Device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (out < 0) Fail("cannot open " + options.Device + ": " + std::strerror(errno));
    MakeRaw(out, Speed(options.Baud));
    shown = options.Device;
  }
  // Printed once the port is set up, so whoever reads the path can open it at once. The flush
  // matters when stdout is a pipe, where the line would otherwise sit in the buffer.
  std::printf("%s\n", shown.c_str());
  std::fflush(stdout);

  // Noise and garbage draw from this one generator, so the same seed and options repeat the same
  // draws, while adding --garbage shifts the noise that follows.
  std::mt19937 random(options.Seed);
  // The range needs its lower bound first, which is why a negative --noise is refused.
  std::uniform_real_distribution<double> noise(-options.Noise, options.Noise);
  std::uniform_int_distribution<int> byte(0, 255);
  // A real line garbles what a receiver set to another speed reads; a pseudo-terminal does
  // not, so the reader's side is looked at instead.
  const bool emulateLine = options.Pty && options.BaudGiven;
  const speed_t lineSpeed = Speed(options.Baud);
  // The settings belong to the terminal, not to a descriptor, so a speed the reader sets shows up
  // through `slave`. With --baud 4800 a reader at 9600 counts as different; if the settings cannot
  // be read, the frame goes out unchanged.
  auto readerSpeedDiffers = [&] {
    termios tio{};
    return emulateLine && ::tcgetattr(slave, &tio) == 0 && ::cfgetispeed(&tio) != lineSpeed;
  };
  // Sends a frame in one write, or byte by byte when a pace is set. EAGAIN and EINTR do not end
  // the run: what was not taken is not sent again. Other errors stop the program.
  auto send = [&](const std::string &bytes) {
    if (options.PaceBaud <= 0) {
      if (::write(out, bytes.data(), bytes.size()) < 0 && errno != EAGAIN && errno != EINTR)
        Fail(std::string("write: ") + std::strerror(errno));
      return;
    }
    // Ten bits a byte, in microseconds: 9600 baud gives 1041, so the 8 bytes of a text frame take
    // a little over 8 ms.
    const auto perByte = std::chrono::microseconds(10'000'000LL / options.PaceBaud);
    for (char c : bytes) {
      // Checked for each byte, so a slow pace does not delay the stop until the frame is through.
      if (GStop) return;
      if (::write(out, &c, 1) < 0 && errno != EAGAIN && errno != EINTR) Fail(std::string("write: ") + std::strerror(errno));
      std::this_thread::sleep_for(perByte);
    }
  };
  // NaN stands for no frame yet, so with --motion auto the first frame does not report motion.
  double previous = std::nan("");
  unsigned long long frames = 0;
  const auto start = std::chrono::steady_clock::now();
  auto next = start;
  while (!GStop) {
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (options.UntilEnd && t > profile.EndSeconds()) break;
    // Silence skips only the sending. The loop keeps running, so the port stays open and
    // --until-end still works; 0 is silent from the start.
    if (options.SilentAfter < 0 || t < options.SilentAfter) {
      double kg = options.Repeat ? profile.RepeatedWeightAt(t) : profile.WeightAt(t);
      // The noise is added before the motion and overload tests, so both see the weight as sent,
      // apart from rounding.
      if (options.Noise > 0) kg += noise(random);
      std::string frame;
      if (options.Table) {
        IndicatorFrames::TFrameState state;
        // In auto, a change of more than half a kilogram since the last frame counts as motion.
        // Rising to 15000 kg in 3 s at 100 ms a frame is about 500 kg each time; a flat stretch
        // without noise gives 0.
        state.Motion = options.Motion == "always" ||
                       (options.Motion == "auto" && !std::isnan(previous) && std::fabs(kg - previous) > 0.5);
        state.Overload = options.Overload >= 0 && kg > options.Overload;
        frame = IndicatorFrames::TableFrame(*options.Table, kg, state);
        // Counted before the test, so with N = 3 frames 3, 6 and 9 are hit. Flipping the lowest
        // bit always changes the checksum byte.
        if (options.BadChecksumEvery > 0 && ++frames % unsigned(options.BadChecksumEvery) == 0)
          frame[size_t(options.Table->ChecksumOffset)] ^= 0x01;
      } else {
        frame = options.Hex ? IndicatorFrames::HexFrame(kg) : IndicatorFrames::TextFrame(kg);
      }
      previous = kg;
      // Put in front after the checksum is made, so it does not affect it. The bytes may take any
      // value, frame marks included.
      std::string garbage;
      for (int i = 0; i < options.Garbage; ++i) garbage += static_cast<char>(byte(random));
      frame = garbage + frame;
      // Done last, so the garbage is garbled too. The XOR changes each byte and keeps the length.
      if (readerSpeedDiffers())
        for (char &c : frame) c = static_cast<char>(c ^ 0xA5);
      send(frame);
    }
    // Steps from the previous due time, not from now: at 100 ms the frames are due at 100, 200 and
    // 300 even if sending takes 30. After a delay the wait returns at once until the schedule is
    // caught up.
    next += std::chrono::milliseconds(options.IntervalMs);
    std::this_thread::sleep_until(next);
  }

  if (!options.Link.empty()) {
    // Left alone when another simulator has taken the path over meanwhile.
    char target[4096];
    // readlink adds no terminating zero, so the length it returns bounds the comparison. This runs
    // before the descriptors are closed, while the terminal's name still belongs to this pair.
    const ssize_t n = ::readlink(options.Link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == slaveName) ::unlink(options.Link.c_str());
  }
  if (slave >= 0) ::close(slave);
  ::close(out);
  return 0;
}
