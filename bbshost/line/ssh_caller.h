// A caller over SSH: a connected TCP socket, the protocol through libssh (the server side).
// The handshake takes the key exchange, the log-in (password or keyboard-interactive, the
// answer from the caller of Accept), one session channel, its terminal and its shell; from
// then on keys, screen, output buffer and time-outs are the byte-stream line's, as telnet's.
//
// This code is built as ssh_line.so, apart from the program, which loads it only to listen on
// an SSH port (bbshost/app/ssh_line_loader.h): libssh and the crypto and Kerberos libraries
// it pulls in stay out of every other bbshost process. The .so takes the stream caller, the
// log and the rest of the host from the program that loads it, one copy of each; the program
// reaches the SSH code only through SshLineEntries, never by linking it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bbshost/line/stream_caller.h"

// libssh's handles, declared as its header declares them.
struct ssh_bind_struct;
struct ssh_session_struct;
struct ssh_channel_struct;
struct ssh_event_struct;
struct ssh_message_struct;
struct ssh_server_callbacks_struct;
struct ssh_channel_callbacks_struct;

namespace bbshost {

// The listener's side of SSH: the host key, loaded once, and what each connection is
// accepted with.
class SshServer {
 public:
  // The private host key in the file at keyPath, or a new Ed25519 key made there (mode 0600)
  // when no file of that name exists. nullptr, with error saying why, when the file is there
  // but cannot be used: not a regular file, readable by others, unreadable, no private key. A
  // key that is there is never replaced.
  static std::unique_ptr<SshServer> Open(const std::string& keyPath, std::string& error);
  ~SshServer();
  SshServer(const SshServer&) = delete;
  SshServer& operator=(const SshServer&) = delete;

  // Whether Open made the key just now.
  bool madeKey() const { return madeKey_; }
  // The public key's fingerprint as ssh shows it ("SHA256:..."), for the sysop's log.
  const std::string& fingerprint() const { return fingerprint_; }
  ssh_bind_struct* bind() const { return bind_; }

 private:
  SshServer() = default;
  ssh_bind_struct* bind_ = nullptr;
  bool madeKey_ = false;
  std::string fingerprint_;
};

// What the log-in says to a name and password.
struct SshPasswordAnswer {
  enum Kind { accept, deny, end } kind = deny;  // end: denied, and the connection is ended
  std::string goodbye;                          // with end: what the caller's client shows
};
using SshPasswordCheck = std::function<SshPasswordAnswer(const std::string& user, const char* password)>;

struct SshHandshakeOptions {
  // The key exchange, a matter of machines, within this.
  int keyExchangeMs = 15'000;
  // The log-in, the channel and the shell, typed by a person, within this after it.
  int logInMs = 120'000;
};

class SshCaller : public StreamCaller {
 public:
  // Runs the handshake on the accepted socket (taken over, closed with the line). nullptr
  // when the caller did not get as far as a shell: why says what happened, for the log.
  static std::unique_ptr<SshCaller> Accept(const SshServer& server, int socketFd, LogSink log,
                                           const SshPasswordCheck& check, StreamOptions options = {},
                                           SshHandshakeOptions handshake = {}, std::string* why = nullptr);
  // Runs the key exchange on the accepted socket (taken over and closed) and ends the
  // connection with message, which the client shows: a caller turned away.
  static void TurnAway(const SshServer& server, int socketFd, const std::string& message, int keyExchangeMs);
  ~SshCaller() override;

  // The SSH user name the caller logged in with.
  const std::string& user() const { return user_; }
  // The TERM of the caller's terminal request, cleaned as a telnet terminal type is; empty
  // without one.
  const std::string& terminalType() const override { return terminalType_; }
  // Whether the client asked for a terminal at all.
  bool hadTerminal() const { return hadTerminal_; }
  // UTF-8 unless the terminal type names a BBS client that expects CP437.
  bool prefersUtf8() const { return !TerminalTypeWantsCp437(terminalType_); }
  // The wake descriptor joins the session's own in the poll.
  void setWakeFd(int fd) override;

 protected:
  ssize_t writeConnection(const char* data, size_t size, std::string& why) override;
  void service(int timeoutMs) override;
  void endConnection() override;

 private:
  SshCaller(LogSink log, const StreamOptions& options, const SshPasswordCheck& check);
  bool handshake(const SshServer& server, int socketFd, const SshHandshakeOptions& options, std::string& why);
  int answerPassword(const char* user, const char* password);
  ssh_channel_struct* openChannel();
  int onMessage(ssh_message_struct* message);
  void onTerminal(const char* term, int columns, int rows);
  void note(const std::string& text);

  static int OnPassword(ssh_session_struct*, const char* user, const char* password, void* self);
  static ssh_channel_struct* OnChannelOpen(ssh_session_struct*, void* self);
  static int OnMessage(ssh_session_struct*, ssh_message_struct* message, void* self);
  static int OnPty(ssh_session_struct*, ssh_channel_struct*, const char* term, int columns, int rows, int, int,
                   void* self);
  static int OnWindowChange(ssh_session_struct*, ssh_channel_struct*, int columns, int rows, int, int, void* self);
  static int OnShell(ssh_session_struct*, ssh_channel_struct*, void* self);
  static int OnExec(ssh_session_struct*, ssh_channel_struct*, const char* command, void* self);
  static int OnSubsystem(ssh_session_struct*, ssh_channel_struct*, const char* subsystem, void* self);
  static int OnData(ssh_session_struct*, ssh_channel_struct*, void* data, uint32_t size, int isStderr, void* self);
  static void OnEof(ssh_session_struct*, ssh_channel_struct*, void* self);
  static int OnWake(int fd, int revents, void* self);

  LogSink log_;
  SshPasswordCheck check_;
  ssh_session_struct* session_ = nullptr;
  ssh_event_struct* event_ = nullptr;
  int wakeAdded_ = -1;  // the wake descriptor in event_
  ssh_channel_struct* channel_ = nullptr;
  std::unique_ptr<ssh_server_callbacks_struct> serverCallbacks_;
  std::unique_ptr<ssh_channel_callbacks_struct> channelCallbacks_;

  bool loggedIn_ = false;
  bool shellStarted_ = false;
  bool endLogIn_ = false;  // the log-in said to end the connection
  std::string goodbye_;
  bool hadTerminal_ = false;
  bool extraChannelLogged_ = false;
  std::string user_, kbdintUser_, terminalType_;
};

// A server as the program holds it: deleted by the code of ssh_line.so that made it.
using SshServerHandle = std::unique_ptr<SshServer, void (*)(SshServer*)>;

// What the handshake learned of a caller, for the program, which sees the line only as a
// stream caller: SshCaller's type and code stay in ssh_line.so (the sanitizer's checks of a
// call through an SshCaller pointer would want its type information in the program).
struct SshCallerFacts {
  std::string user;          // SshCaller::user()
  std::string terminalType;  // SshCaller::terminalType()
  bool prefersUtf8 = true;   // SshCaller::prefersUtf8()
};

// What ssh_line.so hands the program: the SSH line's entry points.
struct SshLineEntries {
  // A .so whose version or stream caller differs from the program's is refused.
  uint32_t version;
  uint32_t streamCallerSize;
  // SshServer::Open.
  SshServerHandle (*openServer)(const std::string& keyPath, std::string& error);
  // SshCaller::Accept, the facts filled in when it gives a line.
  std::unique_ptr<StreamCaller> (*accept)(const SshServer& server, int socketFd, LogSink log,
                                          const SshPasswordCheck& check, StreamOptions options,
                                          SshHandshakeOptions handshake, SshCallerFacts& facts, std::string* why);
  // SshCaller::TurnAway.
  void (*turnAway)(const SshServer& server, int socketFd, const std::string& message, int keyExchangeMs);
};
inline constexpr uint32_t kSshLineVersion = 3;
// The .so's one exported function, found with dlsym by this name.
inline constexpr char kSshLineEntry[] = "bbshost_ssh_line";

}  // namespace bbshost

extern "C" const bbshost::SshLineEntries* bbshost_ssh_line();
