// The client's side of telnet as a plain terminal program speaks it: it takes the server's
// bytes, answers its option requests (will TTYPE, "xterm" unless told; NAWS 80 x 24, BINARY and SGA; lets
// the server ECHO), and gives back the data bytes with every command taken out. The test
// client and the telnet benchmark both speak it.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>

namespace telnet_client {

inline constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
inline constexpr unsigned char kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31;

class Negotiation {
 public:
  using Reply = std::function<void(const std::string& bytes)>;
  explicit Negotiation(Reply reply) : reply_(std::move(reply)) {}
  // The terminal type the client names when asked (TTYPE); "xterm" unless told.
  void nameTerminal(std::string type) { terminalType_ = std::move(type); }

  // The data bytes of what came; a command cut between two reads is kept for the next.
  std::string take(const unsigned char* bytes, size_t size) {
    std::string data;
    for (size_t i = 0; i < size; ++i) {
      const unsigned char b = bytes[i];
      if (command_.empty()) {
        if (b == kIac)
          command_.push_back(static_cast<char>(b));
        else
          data.push_back(static_cast<char>(b));
        continue;
      }
      command_.push_back(static_cast<char>(b));
      const auto c = [&](size_t k) { return static_cast<unsigned char>(command_[k]); };
      if (command_.size() == 2 && c(1) == kIac) {  // a doubled IAC is a data byte
        data.push_back(static_cast<char>(kIac));
        command_.clear();
      } else if (command_.size() == 2 && c(1) != kSb && (c(1) < kWill || c(1) > kDont)) {
        command_.clear();
      } else if (command_.size() == 3 && c(1) >= kWill && c(1) <= kDont) {
        const unsigned char option = c(2);
        if (c(1) == kDo) {
          const bool will = option == kTtype || option == kNaws || option == kBinary || option == kSga;
          send({kIac, will ? kWill : kWont, option});
          if (option == kNaws) send({kIac, kSb, kNaws, 0, 80, 0, 24, kIac, kSe});
        } else if (c(1) == kWill) {
          const bool agree = option == kEcho || option == kSga || option == kBinary;
          send({kIac, agree ? kDo : kDont, option});
        }
        command_.clear();
      } else if (c(1) == kSb && command_.size() >= 4 && c(command_.size() - 2) == kIac &&
                 c(command_.size() - 1) == kSe) {
        if (c(2) == kTtype) reply_(std::string("\xFF\xFA\x18\x00", 4) + terminalType_ + "\xFF\xF0");
        command_.clear();
      }
    }
    return data;
  }

 private:
  void send(std::initializer_list<unsigned char> bytes) { reply_(std::string(bytes.begin(), bytes.end())); }

  Reply reply_;
  std::string terminalType_ = "xterm";
  std::string command_;  // a telnet command being received
};

}  // namespace telnet_client
