// What a node and the programs that reach it over its console socket say to each other. Every
// message is a frame: its type (one byte), the length of what follows (two bytes, low byte
// first) and that many bytes. A peer that sends a frame of an unknown type, a frame longer
// than its type may be, or stalls inside a frame, is hung up on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bbshost {

enum class LinkType : uint8_t {
  // To the node. The first frame of a connection says what it is for.
  Attach = 'A',     // payload: flags (one byte, kAttachTake, kAttachLook), then the attaching
                    // console's own words for itself (its terminal)
  Key = 'K',        // payload: BIOS key codes, two bytes each (low byte first)
  Detach = 'D',     // no payload
  Kick = 'X',       // payload: the text the caller is shown before the line is ended
  Broadcast = 'B',  // payload: the one line the caller is shown
  // From the node.
  Screen = 'S',   // payload: cursor column, cursor row, then rows: row number and 80 cells of
                  // character and attribute each (the rows that changed; all 25 first). A
                  // cursor of 0, 0: none, a module's windows are open and the bottom row is theirs
  Bell = 'G',     // no payload: ring the console's bell
  Ok = 'O',       // payload: what was done, for the person who asked
  Refused = 'R',  // payload: why not; the node hangs up after it
  Ended = 'E',    // payload: why the console is no longer attached (taken over, node ends)
};

// The first byte of an Attach.
inline constexpr uint8_t kAttachTake = 1;  // take the console from who holds it
inline constexpr uint8_t kAttachLook = 2;  // only the screen as it is now, once; nothing is held

// The attached console's own hint (its detach key) takes the status line's last columns; the
// node lays its status line out in the columns before them.
inline constexpr int kConsoleHintColumns = 14;

inline constexpr size_t kLinkHeader = 3;
// The longest frame each side sends: a whole screen, and the longest text a client sends.
inline constexpr size_t kMaxScreenPayload = 2 + 25 * (1 + 80 * 2);
inline constexpr size_t kMaxClientPayload = 512;
// Keys a node holds from its console before it stops reading them (a flood waits in the socket).
inline constexpr size_t kMaxQueuedConsoleKeys = 256;

// Appends one frame to out; the payload is cut at 65535 bytes.
void AppendFrame(std::string& out, LinkType type, std::string_view payload = {});

// Takes frames off the front of a buffer of received bytes.
class FrameReader {
 public:
  explicit FrameReader(size_t maxPayload) : maxPayload_(maxPayload) {}
  void feed(const char* data, size_t size) { buffer_.append(data, size); }
  // Next whole frame: true with type and payload; false when none is whole yet. bad() when the
  // bytes cannot be frames (a payload too long), after which nothing more is read.
  bool next(LinkType& type, std::string& payload);
  bool bad() const { return bad_; }
  // Bytes of a frame begun and not finished.
  size_t partial() const { return buffer_.size(); }

 private:
  size_t maxPayload_;
  std::string buffer_;
  bool bad_ = false;
};

// Whether a client may send a frame of this type, and whether it may open a connection with it.
bool ClientSends(LinkType type);
bool OpensConnection(LinkType type);

// sun_path holds 108 bytes with its terminating NUL: a longer path is an error, never cut.
inline constexpr size_t kMaxSocketPath = 107;

}  // namespace bbshost
