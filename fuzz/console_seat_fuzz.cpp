// What a program on a node's console socket sends, as any bytes, over a real socket in writes
// cut anywhere, with the node's waits, polls, flushes and answers between them: nothing may
// crash, leak or hang; keys come out only while a console is attached; the node never holds
// more keys than its bound; every frame it sends a client is whole and of a kind a node sends.
//
// The input is a series of steps, each a control byte (its top two bits the step, the rest a
// count n of 1-64) and what the step takes:
//   0  the client sends the next n bytes
//   1  the node services the socket, takes its requests and answers them, polls a key
//   2  the node flushes a screen with n cells changed (waiting: n odd)
//   3  the client hangs up, and a new one connects
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bbshost/line/console_seat.h"

namespace {

using bbshost::Cell;
using bbshost::ConsoleSeat;
using bbshost::LinkType;
using bbshost::ScreenModel;

struct World {
  std::string dir, path;
  Cell video[ScreenModel::kRows * ScreenModel::kColumns];
  std::unique_ptr<ConsoleSeat> seat;
  World() {
    char tmpl[] = "/tmp/seat-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    path = dir + "/node1.sock";
    std::string error;
    seat = ConsoleSeat::Open(path, 1, video, geteuid(), {}, error);
    if (!seat) std::abort();
  }
};

World& TheWorld() {
  static World* world = new World;  // one socket for every run
  return *world;
}

int Connect(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) std::abort();
  return fd;
}

// Reads what the node sent the client and checks every whole frame.
void Drain(int fd, bbshost::FrameReader& reader) {
  char buffer[8192];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) reader.feed(buffer, static_cast<size_t>(n));
  LinkType type;
  std::string payload;
  while (reader.next(type, payload)) {
    switch (type) {
      case LinkType::Screen:
        if (payload.size() < 2 || (payload.size() - 2) % (1 + 2 * ScreenModel::kColumns) != 0) std::abort();
        break;
      case LinkType::Bell:
      case LinkType::Ok:
      case LinkType::Refused:
      case LinkType::Ended: break;
      default: std::abort();  // a node sends nothing else
    }
  }
  if (reader.bad()) std::abort();
}

void Settle(ConsoleSeat& seat) {
  // Until the node has nothing left to do for the clients that are gone.
  for (int i = 0; i < 4; ++i) seat.service();
  ConsoleSeat::Request request;
  while (seat.takeRequest(request)) seat.answer(request.id, true, "ok");
  while (seat.pollKey() != 0) {
  }
  seat.service();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& world = TheWorld();
  ConsoleSeat& seat = *world.seat;
  int fd = Connect(world.path);
  auto reader = std::make_unique<bbshost::FrameReader>(bbshost::kMaxScreenPayload);
  ScreenModel screen;
  size_t at = 0;
  while (at < size) {
    const uint8_t control = data[at++];
    const int n = (control & 0x3F) + 1;
    switch (control >> 6) {
      case 0: {
        const size_t count = std::min<size_t>(static_cast<size_t>(n), size - at);
        (void)!send(fd, data + at, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        at += count;
        break;
      }
      case 1: {
        seat.service();
        ConsoleSeat::Request request;
        while (seat.takeRequest(request)) seat.answer(request.id, (request.id & 1) != 0, "answer");
        const int key = seat.pollKey();
        if (key != 0 && !seat.attached()) std::abort();  // keys only from an attached console
        break;
      }
      case 2:
        for (int i = 0; i < n; ++i) {
          const size_t cell = (at + static_cast<size_t>(i) * 37) % (ScreenModel::kRows * ScreenModel::kColumns);
          world.video[cell] = Cell{static_cast<uint8_t>(i), static_cast<uint8_t>(n)};
        }
        seat.flush(screen, 0, (n & 1) != 0);
        break;
      case 3:
        close(fd);
        Settle(seat);
        fd = Connect(world.path);
        reader = std::make_unique<bbshost::FrameReader>(bbshost::kMaxScreenPayload);
        break;
    }
    Drain(fd, *reader);
  }
  close(fd);
  Settle(seat);
  if (seat.attached()) std::abort();  // its client is gone
  return 0;
}
