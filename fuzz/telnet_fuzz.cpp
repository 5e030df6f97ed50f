// A telnet client's input as any bytes, through a socket pair in reads cut anywhere, with the
// node's waits, polls, flushes and terminal changes between them: nothing may crash, leak or
// hang; every key is one the editors know; what the line sends stays well-formed telnet; the
// log stays short however much the client breaks; and once the input ends the line is gone.
//
// The first byte picks the terminal the line starts with (kind: its low two bits, UTF-8: bit
// 2). The rest is a series of steps, each a control byte (its top three bits the step, the rest
// a count n of 1-32) and what the step takes:
//   0-2  the client sends the next n bytes
//   3    the client sends n KiB of the next byte (to reach the subnegotiation limit)
//   4    the node waits for a key without blocking, then polls
//   5    the next n bytes are glyphs written to the screen, which is flushed (waiting: n odd);
//        after kMaxFlushes only written: the encoder's search for the cheapest bytes would
//        otherwise take most of the time of a run
//   6    the terminal changes to the kind and character set n says
//   7    the node hangs up
// libtelnet's header uses size_t without including what declares it.
// clang-format off
#include <stddef.h>
#include <libtelnet.h>
// clang-format on
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "bbshost/line/keys.h"
#include "bbshost/line/telnet_caller.h"

namespace {

constexpr int kMaxFlushes = 12;

bool KnownKey(int key) {
  if (key >= 1 && key <= 0xFF) return true;
  if (key == bbshost::kKeyDel) return true;
  return key >= bbshost::kKeyF1 && key <= bbshost::kKeyF10 && (key & 0xFF) == 0;
}

bbshost::TerminalKind KindOf(unsigned n) {
  static constexpr bbshost::TerminalKind kKinds[] = {bbshost::TerminalKind::Plain, bbshost::TerminalKind::Ansi,
                                                     bbshost::TerminalKind::Avt0, bbshost::TerminalKind::Avt0Plus};
  return kKinds[n % 4];
}

// The client's end: reads what the line sent and parses it as a telnet client would.
struct Client {
  Client() {
    static const telnet_telopt_t kNone[] = {{-1, 0, 0}};
    telnet = telnet_init(kNone, &Client::OnEvent, 0, this);
  }
  ~Client() { telnet_free(telnet); }
  static void OnEvent(telnet_t*, telnet_event_t* event, void* self) {
    if (event->type == TELNET_EV_WARNING || event->type == TELNET_EV_ERROR) static_cast<Client*>(self)->broken = true;
  }
  void read(int fd) {
    char buffer[8192];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
      telnet_recv(telnet, buffer, static_cast<size_t>(n));
  }
  telnet_t* telnet = nullptr;
  bool broken = false;
};

void Send(int fd, const char* bytes, size_t size) {
  // What the socket does not take is dropped: the line reads in its own time.
  while (size > 0) {
    const ssize_t n = send(fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  const int peer = fds[1];
  int logLines = 0;
  bbshost::TelnetOptions options;
  options.kind = KindOf(data[0]);
  options.utf8 = data[0] & 4;
  options.flushWaitMs = 5;
  options.hangUpWaitMs = 5;
  ++data, --size;
  Client client;
  {
    bbshost::TelnetCaller line(
        fds[0], [&](int, const std::string&) { ++logLines; }, options);
    bbshost::ScreenModel model;
    int bells = 0, flushes = 0;
    bool hungUp = false;
    int key = 0;
    for (size_t i = 0; i < size && !hungUp;) {
      const unsigned control = data[i++];
      const unsigned step = control >> 5;
      const size_t n = (control & 0x1F) + 1u;
      const size_t take = n < size - i ? n : size - i;
      switch (step) {
        case 0:
        case 1:
        case 2:
          Send(peer, reinterpret_cast<const char*>(data + i), take);
          i += take;
          break;
        case 3:
          if (i < size) {
            const std::string run(n * 1024, static_cast<char>(data[i++]));
            Send(peer, run.data(), run.size());
          }
          break;
        case 4:
          if (line.waitKey(key, 0) == bbshost::KeyWait::Key && !KnownKey(key)) __builtin_trap();
          if (int k = line.pollKey(); k != 0 && !KnownKey(k)) __builtin_trap();
          break;
        case 5:
          model.putRun(data + i, take);
          i += take;
          if (n % 3 == 0) ++bells;
          if (++flushes <= kMaxFlushes) line.flush(model, bells, n & 1);
          break;
        case 6: line.setTerminal(KindOf(static_cast<unsigned>(n)), n & 4); break;
        case 7:
          line.hangUp();
          hungUp = true;
          break;
      }
      client.read(peer);
    }

    // The end of the input: what is left is read, the keys come out, then the line is gone.
    shutdown(peer, SHUT_WR);
    bool gone = false;
    for (int calls = 0; calls < 100'000 && !gone; ++calls) {
      switch (line.waitKey(key, 0)) {
        case bbshost::KeyWait::Key:
          if (!KnownKey(key)) __builtin_trap();
          break;
        case bbshost::KeyWait::Idle: break;
        case bbshost::KeyWait::Gone: gone = true; break;
      }
      if (calls % 64 == 0) client.read(peer);
    }
    if (!gone) __builtin_trap();
    client.read(peer);
  }
  close(peer);
  if (client.broken) __builtin_trap();
  // A few problems, the loss of the line: never a line of log per byte the client sends.
  if (logLines > 8) __builtin_trap();
  return 0;
}
