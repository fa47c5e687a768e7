// velmora-io-sim: an IO board of the yard, a Modbus TCP server (libmodbus) with coils
// (barriers, lights) and discrete inputs (the deck's beams). The beams follow a truck's
// weight profile, as the scale simulator plays it, or are set by lines on standard input.
#include "tools/io-sim/TTruckBeams.h"

#include <modbus.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

const char KUsage[] =
    "Usage: velmora-io-sim [options]\n"
    "\n"
    "An IO board: a Modbus TCP server holding coils and discrete inputs. Prints\n"
    "\"listening HOST:PORT\" as its first line, then a line for every coil that changes\n"
    "(\"coil 2 = 1\") and every input it sets (\"input 0 = 1\").\n"
    "\n"
    "  --host ADDRESS      address to listen on (127.0.0.1)\n"
    "  --port N            port to listen on; 0 picks a free one (1502)\n"
    "  --coils N           number of coils (16)\n"
    "  --inputs N          number of discrete inputs (16)\n"
    "  --front N           input of the front beam (0)\n"
    "  --rear N            input of the rear beam (1)\n"
    "  --broken-level 0|1  input value of a broken beam (1)\n"
    "  --profile POINTS    a truck's weight in kg over time, as velmora-scale-sim takes it;\n"
    "                      both beams are broken while it drives on or off\n"
    "  --repeat            play the profile again after its last point\n"
    "  --help              this text\n"
    "\n"
    "Standard input takes lines \"input N 0|1\" (set an input; a profile then stops\n"
    "driving the beams) and \"coil N 0|1\".\n"
    "Runs until killed (SIGINT or SIGTERM) or standard input ends after a command.\n";

// A handler may do very little, so it only sets this flag and the loop in main looks at it. The
// type can be written from a handler in one step, and volatile makes the loop read it afresh.
volatile std::sig_atomic_t GStop = 0;
void OnSignal(int) { GStop = 1; }

// Ends the program with status 2, so callers need no path for going on after a failure.
[[noreturn]] void Fail(const std::string &message) {
  std::fprintf(stderr, "velmora-io-sim: %s\n", message.c_str());
  std::exit(2);
}

// Takes a decimal number from 0 to 65535 with nothing after it: "12x", "", "-1" and "65536" all
// end in Fail.
int Integer(const char *text, const char *option) {
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 65535)
    Fail(std::string("bad value for ") + option + ": " + text);
  return static_cast<int>(value);
}

// The defaults are also written out in KUsage, so a change here needs one there.
struct TOptions {
  std::string Host = "127.0.0.1";
  int Port = 1502;
  int Coils = 16;
  int Inputs = 16;
  int Front = 0;
  int Rear = 1;
  int BrokenLevel = 1;
  // Without a value FollowProfile does nothing and the beams change only by commands.
  std::optional<TWeightProfile> Profile;
  bool Repeat = false;
};

TOptions ParseOptions(int argc, char **argv) {
  TOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Moves i on to the argument it returns, so the loop does not then read that value as an
    // option.
    auto value = [&]() -> const char * {
      if (i + 1 >= argc) Fail("missing value for " + arg);
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(KUsage, stdout);
      std::exit(0);
    } else if (arg == "--host") {
      o.Host = value();
    } else if (arg == "--port") {
      o.Port = Integer(value(), "--port");
    } else if (arg == "--coils") {
      o.Coils = Integer(value(), "--coils");
    } else if (arg == "--inputs") {
      o.Inputs = Integer(value(), "--inputs");
    } else if (arg == "--front") {
      o.Front = Integer(value(), "--front");
    } else if (arg == "--rear") {
      o.Rear = Integer(value(), "--rear");
    } else if (arg == "--broken-level") {
      o.BrokenLevel = Integer(value(), "--broken-level");
      // Integer lets through anything up to 65535, so the narrower range is checked here.
      if (o.BrokenLevel > 1) Fail("--broken-level is 0 or 1");
    } else if (arg == "--profile") {
      try {
        o.Profile = TWeightProfile::Parse(value());
      } catch (const std::invalid_argument &e) {
        Fail(std::string("--profile: ") + e.what());
      }
    } else if (arg == "--repeat") {
      o.Repeat = true;
    } else {
      Fail("unknown option " + arg + " (see --help)");
    }
  }
  // Checked after the loop because the options may come in any order: "--front 20 --inputs 32" is
  // valid although 20 is above the default number of inputs.
  if (o.Coils < 1 || o.Inputs < 1) Fail("--coils and --inputs must be at least 1");
  if (o.Front >= o.Inputs || o.Rear >= o.Inputs) Fail("--front and --rear must be below --inputs");
  return o;
}

// Listens itself so that port 0 can be told back; libmodbus then serves the accepted sockets.
int Listen(const TOptions &o) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) Fail(std::string("socket: ") + std::strerror(errno));
  // Lets a restarted simulator bind the same port while connections of the previous run are still
  // in TIME_WAIT.
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(o.Port));
  // inet_pton takes only numeric addresses, so a name such as localhost ends here.
  if (::inet_pton(AF_INET, o.Host.c_str(), &address.sin_addr) != 1) Fail("--host is no IPv4 address: " + o.Host);
  if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
    Fail("bind " + o.Host + ":" + std::to_string(o.Port) + ": " + std::strerror(errno));
  if (::listen(fd, 8) != 0) Fail(std::string("listen: ") + std::strerror(errno));
  // Overwrites the address with what the socket was really bound to. After a request for port 0
  // this is where the chosen number comes from.
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  std::printf("listening %s:%d\n", o.Host.c_str(), ntohs(address.sin_port));
  std::fflush(stdout);
  return fd;
}

// Holds the coils and inputs that libmodbus serves and prints their changes. Clients write coils
// straight into the mapping, so TellCoils has to find the changes by comparing; discrete inputs
// cannot be written by clients and are told where SetInput sets them.
class TBoard {
public:
  // Keeps a reference to the options, not a copy, so they must outlive the board.
  TBoard(const TOptions &o) : FOptions(o) {
    // The mapping starts zeroed, with every coil off, and has no registers of either kind.
    FMap = modbus_mapping_new(o.Coils, o.Inputs, 0, 0);
    if (!FMap) Fail("modbus_mapping_new failed");
    // A copy of the starting state, so the first TellCoils prints only what has changed since.
    FLastCoils.assign(FMap->tab_bits, FMap->tab_bits + o.Coils);
    // A beam that is clear reads as the opposite of its broken level from the start.
    SetInput(o.Front, o.BrokenLevel == 0, false);
    // Set without telling, because the board is built before Listen runs and the "listening" line
    // has to be the first one printed.
    SetInput(o.Rear, o.BrokenLevel == 0, false);
  }
  ~TBoard() { modbus_mapping_free(FMap); }
  modbus_mapping_t *Map() { return FMap; }

  void SetInput(int address, bool level, bool tell = true) {
    // Addresses from standard input arrive here unchecked; one outside the inputs is ignored.
    if (address < 0 || address >= FOptions.Inputs) return;
    // FollowProfile sets both beams on every pass of the main loop, so without this test the same
    // line would be printed many times a second.
    if (FMap->tab_input_bits[address] == level && tell) return;
    FMap->tab_input_bits[address] = level ? 1 : 0;
    if (tell) std::printf("input %d = %d\n", address, level ? 1 : 0);
    std::fflush(stdout);
  }

  // The coils a request may have changed, told once each.
  void TellCoils() {
    // A write that leaves a coil at its value prints nothing. Several coils changed by one request
    // are told in order of address.
    for (int i = 0; i < FOptions.Coils; ++i)
      if (FMap->tab_bits[i] != FLastCoils[static_cast<size_t>(i)]) {
        FLastCoils[static_cast<size_t>(i)] = FMap->tab_bits[i];
        std::printf("coil %d = %d\n", i, FMap->tab_bits[i] ? 1 : 0);
      }
    std::fflush(stdout);
  }

  void Command(const std::string &line) {
    std::istringstream in(line);
    std::string what;
    int address = -1, level = -1;
    // Needs a word and two numbers, the second being 0 or 1: "input 3" and "input 3 2" are both
    // reported as not understood.
    if (!(in >> what >> address >> level) || (level != 0 && level != 1)) {
      std::fprintf(stderr, "velmora-io-sim: not understood: %s\n", line.c_str());
      return;
    }
    if (what == "input") {
      // From here on FollowProfile returns at once, otherwise its next pass would overwrite the
      // value just set.
      FManual = true;
      SetInput(address, level != 0);
    } else if (what == "coil" && address >= 0 && address < FOptions.Coils) {
      FMap->tab_bits[address] = static_cast<uint8_t>(level);
      // A coil set by command is printed by the same comparison as one written by a client.
      TellCoils();
    }
  }

  void FollowProfile(double seconds) {
    if (FManual || !FOptions.Profile) return;
    const TBeamState beams = BeamsAt(*FOptions.Profile, seconds, FOptions.Repeat);
    const bool broken = FOptions.BrokenLevel != 0;
    // With a broken level of 0 the variable broken is false, so a broken beam writes 0 and a clear
    // one 1.
    SetInput(FOptions.Front, beams.Front ? broken : !broken);
    SetInput(FOptions.Rear, beams.Rear ? broken : !broken);
  }

private:
  const TOptions &FOptions;
  modbus_mapping_t *FMap = nullptr;
  std::vector<uint8_t> FLastCoils;
  bool FManual = false;
};

}  // namespace

int main(int argc, char **argv) {
  const TOptions options = ParseOptions(argc, argv);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // Writing to a client that has gone would otherwise end the whole program by signal; now the
  // write just fails.
  std::signal(SIGPIPE, SIG_IGN);
  // Each line goes out at its newline even when the output is a pipe.
  setvbuf(stdout, nullptr, _IOLBF, 0);

  TBoard board(options);
  // This context opens no connection of its own. It is lent to each accepted socket in turn by
  // modbus_set_socket.
  modbus_t *context = modbus_new_tcp(options.Host.c_str(), options.Port);
  if (!context) Fail("modbus_new_tcp failed");
  const int server = Listen(options);
  std::vector<int> clients;
  std::string pending;
  bool stdinOpen = true;
  // The profile's time starts here, not with the first client. The steady clock is unaffected when
  // the system time is set.
  const auto start = std::chrono::steady_clock::now();
  // The size of the longest Modbus TCP message, which is as much as modbus_receive may write.
  uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];

  while (!GStop) {
    board.FollowProfile(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // select overwrites the set with the ready descriptors, so it is built anew on each pass.
    fd_set read;
    FD_ZERO(&read);
    FD_SET(server, &read);
    int top = server;
    if (stdinOpen) FD_SET(STDIN_FILENO, &read);
    for (int c : clients) {
      FD_SET(c, &read);
      top = std::max(top, c);
    }
    timeval wait{0, 20000};  // the beams are looked at every 20 ms
    const int ready = ::select(top + 1, &read, nullptr, nullptr, &wait);
    if (ready < 0) {
      // A signal interrupts the wait; going round again lets the loop condition see GStop.
      if (errno == EINTR) continue;
      Fail(std::string("select: ") + std::strerror(errno));
    }
    if (ready == 0) continue;
    if (FD_ISSET(server, &read)) {
      const int client = ::accept(server, nullptr, nullptr);
      // The new socket was not in the set given to select, so the client loop below skips it until
      // the next pass.
      if (client >= 0) clients.push_back(client);
    }
    if (stdinOpen && FD_ISSET(STDIN_FILENO, &read)) {
      char buffer[256];
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) {
        // An input at its end is ready on every pass and would turn the 20 ms wait into a busy
        // loop, so it is no longer watched.
        stdinOpen = false;
      } else {
        pending.append(buffer, static_cast<size_t>(n));
        // Runs each complete line and leaves an unfinished one in pending for the next read.
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
          board.Command(pending.substr(0, end));
          pending.erase(0, end + 1);
        }
      }
    }
    for (auto it = clients.begin(); it != clients.end();) {
      if (!FD_ISSET(*it, &read)) {
        ++it;
        continue;
      }
      // The context is shared, so it must point at this client before both the receive and the
      // reply.
      modbus_set_socket(context, *it);
      const int length = modbus_receive(context, query);
      if (length > 0) {
        modbus_reply(context, query, length, board.Map());
        // The reply has carried out the request on the mapping, so changed coils can be found only
        // now.
        board.TellCoils();
        ++it;
      } else if (length == 0) {
        ++it;  // a request for another unit: ignored, as libmodbus filters it
      } else {
        ::close(*it);
        // erase returns the next element, so the iterator is not moved on here as it is in the
        // other branches.
        it = clients.erase(it);
      }
    }
  }
  // The sockets are closed one by one because modbus_free releases only the context.
  for (int c : clients) ::close(c);
  ::close(server);
  modbus_free(context);
  return 0;
}
