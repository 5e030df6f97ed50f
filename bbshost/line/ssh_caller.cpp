/*
 * Serves a caller over SSH with libssh, from the host key to the hang-up. SshServer reads or makes
 * the key and holds the bind object that each accepted socket is taken through. Accept then runs
 * the key exchange, the password log-in and the opening of one channel, and gives the line back
 * once a shell was asked for. From then on service drives the connection: libssh calls the static
 * callbacks from inside its poll, they pass the caller's bytes to StreamCaller, and output leaves
 * through writeConnection. The callbacks mostly set flags, which the handshake loop looks at
 * between polls. A table of functions at the end gives other code its way in.
 */
#include "bbshost/line/ssh_caller.h"

#include <fcntl.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bbshost/store/posix_file.h"

namespace bbshost {

namespace {

constexpr size_t kMaxKeyFileBytes = size_t{64} * 1024;
// One channel write at most: the peer's packet size is larger, and the window bounds it too.
constexpr size_t kMaxChannelWrite = size_t{32} * 1024;
// How long one wait of the handshake lasts before the deadlines are looked at again.
constexpr int kHandshakeStepMs = 100;
// Announced at the start of the log-in and again after a failed interactive answer, so that the
// client may try either method next.
constexpr int kAuthMethods = SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_INTERACTIVE;

// Hashes the public half of the key. A failure gives an empty text, which Open does not treat as
// an error.
std::string Fingerprint(ssh_key key) {
  ssh_key pub = nullptr;
  if (ssh_pki_export_privkey_to_pubkey(key, &pub) != SSH_OK) return "";
  unsigned char* hash = nullptr;
  size_t length = 0;
  std::string text;
  if (ssh_get_publickey_hash(pub, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) == SSH_OK) {
    if (char* shown = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length)) {
      text = shown;
      ssh_string_free_char(shown);
    }
    ssh_clean_pubkey_hash(&hash);
  }
  ssh_key_free(pub);
  return text;
}

// Writes a new key to path, never over a file already there: the text goes into a file of
// its own first (mode 0600 from the start), which is then linked in under the name.
bool WriteNewKey(const std::string& path, ssh_key key, std::string& error) {
  char* text = nullptr;
  if (ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &text) != SSH_OK || !text) {
    error = "cannot make an SSH host key";
    return false;
  }
  const std::string temporary = path + ".new-" + std::to_string(getpid());
  bool ok = false;
  {
    // O_EXCL and O_NOFOLLOW refuse a name already taken, a symbolic link included. The fchmod
    // gives the owner's bits back if the umask took them away, and a short write counts as a
    // failure.
    Fd fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    const size_t length = std::strlen(text);
    ok = fd.ok() && fchmod(fd.get(), 0600) == 0 && write(fd.get(), text, length) == static_cast<ssize_t>(length) &&
         fsync(fd.get()) == 0;
    if (!ok) error = "cannot write the SSH host key " + temporary + ": " + std::strerror(errno);
  }
  // The text is the unencrypted private key, so it is wiped before its memory is given back.
  explicit_bzero(text, std::strlen(text));
  ssh_string_free_char(text);
  // Unlike rename, link fails with EEXIST when the name is taken, so an existing key stays. Open
  // looks at errno after this function returns to recognise that case; calls put in between must
  // not change it.
  if (ok && link(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    error = "cannot put the SSH host key in place as " + path + ": " + std::strerror(errno);
  }
  // Needed after success too: link leaves the key under both names.
  unlink(temporary.c_str());
  return ok;
}

// The key in path; nullptr with error when it is no usable private key.
ssh_key ReadKey(const std::string& path, std::string& error) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link is refused below as not regular, even when it
  // points to a good key.
  if (lstat(path.c_str(), &st) != 0) {
    error = "cannot look at the SSH host key " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "the SSH host key " + path + " is not a regular file";
    return nullptr;
  }
  // Any bit for group or others is refused, not just reading: 0640 & 077 leaves 040, while 0600 &
  // 077 leaves 0.
  if (st.st_mode & 077) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    error = "the SSH host key " + path + " can be read by others (mode " + mode +
            "); make it private with: chmod 600 " + path;
    return nullptr;
  }
  std::string text;
  const ReadResult read = ReadRegularFile(path, kMaxKeyFileBytes, text);
  if (read != ReadResult::ok) {
    error = "cannot read the SSH host key " + path +
            (read == ReadResult::tooLarge ? std::string(": larger than any key")
                                          : ": " + std::string(std::strerror(errno)));
    return nullptr;
  }
  ssh_key key = nullptr;
  const int rc = ssh_pki_import_privkey_base64(text.c_str(), nullptr, nullptr, nullptr, &key);
  explicit_bzero(text.data(), text.size());
  // A key can be imported and still be refused here if it has no private half. The key is freed on
  // that path; on success it belongs to the caller.
  if (rc != SSH_OK || !key || !ssh_key_is_private(key)) {
    if (key) ssh_key_free(key);
    error =
        "the SSH host key " + path +
        " holds no private key that can be read (damaged?); it is left as it is. Move it away to have a new one made";
    return nullptr;
  }
  return key;
}

// The key exchange on a session whose socket is set, without blocking past deadlineMs.
bool KeyExchange(ssh_session session, int64_t deadlineMs, std::string& why) {
  // The session does not block, so an unfinished exchange returns at once and the loop waits for
  // input itself. With 30 ms left the wait is 30 ms, not the full step, and its result is not
  // needed: the next round asks libssh again.
  for (;;) {
    const int rc = ssh_handle_key_exchange(session);
    if (rc == SSH_OK) return true;
    if (rc == SSH_ERROR) {
      why = std::string("the SSH key exchange failed: ") + ssh_get_error(session);
      return false;
    }
    const int64_t left = deadlineMs - PollPace::Tick();
    if (left <= 0) {
      why = "the SSH key exchange did not end in time: the connection is closed";
      return false;
    }
    pollfd p{ssh_get_fd(session), POLLIN, 0};
    poll(&p, 1, static_cast<int>(std::min<int64_t>(left, kHandshakeStepMs)));
  }
}

// Text the client shows before the log-in ends: a banner (clients show it at once), then the
// reason of the disconnect that follows.
void SayBeforeTheEnd(ssh_session session, const std::string& text) {
  ssh_string banner = ssh_string_from_char((text + "\r\n").c_str());
  if (banner) {
    ssh_send_issue_banner(session, banner);
    ssh_string_free(banner);
  }
  // The flush waits a second at most for the banner to go out. The disconnect message is just
  // stored here and leaves with the ssh_disconnect that follows in the calling code or the
  // destructor.
  ssh_blocking_flush(session, 1000);
  ssh_session_set_disconnect_message(session, text.c_str());
}

// Takes over socketFd: on failure it is closed here, on success ssh_free closes it with the
// session. The caller must not close it in either case.
ssh_session AcceptedSession(const SshServer& server, int socketFd, std::string& why) {
  // A key's screen goes out as soon as it is written, whatever packet went before it (a
  // window adjustment, an answer): no wait for an acknowledgement. Not a TCP socket: no matter.
  int yes = 1;
  setsockopt(socketFd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  ssh_session session = ssh_new();
  if (!session) {
    close(socketFd);
    why = "cannot set up an SSH session";
    return nullptr;
  }
  if (ssh_bind_accept_fd(server.bind(), session, socketFd) != SSH_OK) {
    why = std::string("cannot take the SSH connection: ") + ssh_get_error(server.bind());
    ssh_free(session);
    close(socketFd);
    return nullptr;
  }
  // Without this the key exchange could block inside libssh, past the deadline that KeyExchange
  // keeps.
  ssh_set_blocking(session, 0);
  return session;
}

}  // namespace

// --- the host key ---

std::unique_ptr<SshServer> SshServer::Open(const std::string& keyPath, std::string& error) {
  std::unique_ptr<SshServer> server(new SshServer());
  struct stat st {};
  // A new key is made just when the name does not exist. After other lstat failures ReadKey below
  // meets the same trouble and reports it.
  if (lstat(keyPath.c_str(), &st) != 0 && errno == ENOENT) {
    ssh_key made = nullptr;
    if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &made) != SSH_OK || !made) {
      error = "cannot make an Ed25519 SSH host key";
      return nullptr;
    }
    const bool written = WriteNewKey(keyPath, made, error);
    ssh_key_free(made);
    // Made by another listener at the same moment: that key is the one.
    if (!written && errno != EEXIST) return nullptr;
    // True for the process whose link succeeded, false for one that found another's key in place.
    server->madeKey_ = written;
    error.clear();
  }
  // Read back even when just made, so that listeners starting together all use the key that is in
  // place, and a new key passes the same checks as an old one.
  ssh_key key = ReadKey(keyPath, error);
  if (!key) return nullptr;
  server->fingerprint_ = Fingerprint(key);
  server->bind_ = ssh_bind_new();
  // Turns off libssh's own server configuration files, so that the settings come from this code
  // alone.
  bool no = false;
  if (!server->bind_ || ssh_bind_options_set(server->bind_, SSH_BIND_OPTIONS_PROCESS_CONFIG, &no) != SSH_OK ||
      ssh_bind_options_set(server->bind_, SSH_BIND_OPTIONS_IMPORT_KEY, key) != SSH_OK) {
    // Once imported, the key belongs to the bind object and ssh_bind_free frees it; it is freed by
    // hand just on this path, where the import did not happen.
    ssh_key_free(key);
    error = "cannot set up the SSH server with the host key " + keyPath;
    return nullptr;
  }
  return server;
}

SshServer::~SshServer() {
  if (bind_) ssh_bind_free(bind_);
}

// --- the handshake ---

SshCaller::SshCaller(LogSink log, const StreamOptions& options, const SshPasswordCheck& check)
    : StreamCaller(log, options),
      log_(std::move(log)),
      check_(check),
      serverCallbacks_(std::make_unique<ssh_server_callbacks_struct>()),
      channelCallbacks_(std::make_unique<ssh_channel_callbacks_struct>()) {}

// Also cleans up after a failed handshake, so each member may still be unset. The wake descriptor
// and the session leave the event before it is freed, and the session is freed last. The wake
// descriptor is not closed here.
SshCaller::~SshCaller() {
  if (event_) {
    if (wakeAdded_ >= 0) ssh_event_remove_fd(event_, wakeAdded_);
    if (session_) ssh_event_remove_session(event_, session_);
    ssh_event_free(event_);
  }
  if (session_) {
    ssh_disconnect(session_);
    ssh_free(session_);  // the channel and the socket with it
  }
}

// Gives nullptr when the handshake fails, and the line's destructor then ends the session and
// closes the socket. An empty why means the password check ended the log-in and has already given
// its reason.
std::unique_ptr<SshCaller> SshCaller::Accept(const SshServer& server, int socketFd, LogSink log,
                                             const SshPasswordCheck& check, StreamOptions options,
                                             SshHandshakeOptions handshake, std::string* why) {
  std::unique_ptr<SshCaller> line(new SshCaller(std::move(log), options, check));
  std::string reason;
  if (!line->handshake(server, socketFd, handshake, reason)) {
    if (why) *why = reason;
    return nullptr;
  }
  return line;
}

// Refuses a caller with a readable message, which needs a finished key exchange first. It blocks:
// up to keyExchangeMs for the exchange and the first log-in request together, a second at most for
// the flush, and two more seconds for reading away what the client still sends.
void SshCaller::TurnAway(const SshServer& server, int socketFd, const std::string& message, int keyExchangeMs) {
  std::string why;
  ssh_session session = AcceptedSession(server, socketFd, why);
  if (!session) return;
  // The socket outlives libssh's close through a copy: what the client sends meanwhile (it
  // asks for the log-in at once) is read away, so that the close is no reset that would cost
  // the client the message.
  Fd copy(fcntl(socketFd, F_DUPFD_CLOEXEC, 0));
  // The message goes at the client's first log-in request, when it shows a banner.
  bool asked = false;
  // libssh keeps a pointer to this struct, and the struct one to asked, so both have to live until
  // ssh_free below.
  ssh_server_callbacks_struct callbacks{};
  callbacks.userdata = &asked;
  callbacks.auth_none_function = [](ssh_session, const char*, void* data) {
    *static_cast<bool*>(data) = true;
    return static_cast<int>(SSH_AUTH_DENIED);
  };
  callbacks.auth_password_function = [](ssh_session, const char*, const char*, void* data) {
    *static_cast<bool*>(data) = true;
    return static_cast<int>(SSH_AUTH_DENIED);
  };
  ssh_callbacks_init(&callbacks);
  ssh_set_server_callbacks(session, &callbacks);
  const int64_t deadline = PollPace::Tick() + keyExchangeMs;
  if (KeyExchange(session, deadline, why)) {
    ssh_set_auth_methods(session, SSH_AUTH_METHOD_PASSWORD);
    if (ssh_event event = ssh_event_new()) {
      ssh_event_add_session(event, session);
      while (!asked && PollPace::Tick() < deadline && ssh_is_connected(session))
        if (ssh_event_dopoll(event, kHandshakeStepMs) == SSH_ERROR) break;
      ssh_event_remove_session(event, session);
      ssh_event_free(event);
    }
    // A client that did not try to log in before the deadline is disconnected without the message.
    if (asked) SayBeforeTheEnd(session, message);
  }
  ssh_disconnect(session);
  ssh_free(session);
  if (!copy.ok()) return;
  // Ends the sending side, so the client sees the end of the stream after the message. The loop
  // then reads until the client closes, an error comes or the two seconds are over.
  shutdown(copy.get(), SHUT_WR);
  const int64_t end = PollPace::Tick() + 2000;
  for (int64_t left; (left = end - PollPace::Tick()) > 0;) {
    pollfd p{copy.get(), POLLIN, 0};
    char sink[4096];
    if (poll(&p, 1, static_cast<int>(left)) <= 0 || recv(copy.get(), sink, sizeof sink, 0) <= 0) break;
  }
}

// Returns true once a shell was asked for on the served channel. The key exchange and the log-in
// have a time limit each, and the second starts when the first stage is done.
bool SshCaller::handshake(const SshServer& server, int socketFd, const SshHandshakeOptions& options, std::string& why) {
  session_ = AcceptedSession(server, socketFd, why);
  if (!session_) return false;
  // The struct is a member, not a local, because libssh keeps the pointer and calls through it as
  // long as the session lives.
  ssh_server_callbacks_struct& cb = *serverCallbacks_;
  cb = {};
  cb.userdata = this;
  cb.auth_password_function = &SshCaller::OnPassword;
  cb.channel_open_request_session_function = &SshCaller::OnChannelOpen;
  ssh_callbacks_init(&cb);
  ssh_set_server_callbacks(session_, &cb);
  ssh_set_message_callback(session_, &SshCaller::OnMessage, this);

  if (!KeyExchange(session_, PollPace::Tick() + options.keyExchangeMs, why)) return false;
  ssh_set_auth_methods(session_, kAuthMethods);
  event_ = ssh_event_new();
  if (!event_ || ssh_event_add_session(event_, session_) != SSH_OK) {
    why = "cannot wait on the SSH connection";
    return false;
  }
  const int64_t deadline = PollPace::Tick() + options.logInMs;
  // OnShell sets the flag during ssh_event_dopoll. The password callbacks likewise just leave
  // endLogIn_ and goodbye_ behind, and the next round acts on them outside the callback.
  while (!shellStarted_) {
    if (endLogIn_) {
      if (!goodbye_.empty()) SayBeforeTheEnd(session_, goodbye_);
      why = "";  // the log-in said why
      return false;
    }
    const int64_t left = deadline - PollPace::Tick();
    if (left <= 0) {
      why = std::string("the SSH caller did not ") + (loggedIn_ ? "start a shell" : "log in") + " within " +
            std::to_string(options.logInMs / 1000) + " s: the connection is closed";
      // Two texts for two readers: why is for this side, the message is for the client and goes
      // out when the destructor disconnects.
      ssh_session_set_disconnect_message(session_, "Too slow. Goodbye.");
      return false;
    }
    // Also reached when the shell was asked for and the connection dropped in the same poll: that
    // counts as a failure, and no line is handed out.
    if (ssh_event_dopoll(event_, static_cast<int>(std::min<int64_t>(left, kHandshakeStepMs))) == SSH_ERROR ||
        !ssh_is_connected(session_)) {
      why = std::string("the SSH caller left before the shell started") + (loggedIn_ ? "" : ", not logged in");
      return false;
    }
  }
  if (!hadTerminal_) note("the SSH caller asked for no terminal: served as 80 x 24");
  return true;
}

// Shared by the password and the keyboard-interactive methods. Once one attempt was accepted or
// ended the log-in, later ones are denied without calling check_, so a caller is not logged in
// twice. Another denial leaves the client free to try again.
int SshCaller::answerPassword(const char* user, const char* password) {
  if (loggedIn_ || endLogIn_) return SSH_AUTH_DENIED;
  const SshPasswordAnswer answer = check_ ? check_(user ? user : "", password ? password : "") : SshPasswordAnswer{};
  if (answer.kind == SshPasswordAnswer::accept) {
    loggedIn_ = true;
    user_ = user ? user : "";
    return SSH_AUTH_SUCCESS;
  }
  if (answer.kind == SshPasswordAnswer::end) {
    endLogIn_ = true;
    goodbye_ = answer.goodbye;
  }
  return SSH_AUTH_DENIED;
}

int SshCaller::OnPassword(ssh_session, const char* user, const char* password, void* self) {
  return static_cast<SshCaller*>(self)->answerPassword(user, password);
}

// Keyboard-interactive: one prompt, the password, answered as the password method is.
int SshCaller::OnMessage(ssh_session, ssh_message message, void* self) {
  return static_cast<SshCaller*>(self)->onMessage(message);
}

// Called twice for one attempt: the first request is answered with the prompt, the second brings
// the answer. The user name is kept from the first in kbdintUser_. Returning 0 tells libssh that
// the message was dealt with here.
int SshCaller::onMessage(ssh_message message) {
  if (ssh_message_type(message) != SSH_REQUEST_AUTH || ssh_message_subtype(message) != SSH_AUTH_METHOD_INTERACTIVE)
    return 1;  // the default answer: refused
  if (!ssh_message_auth_kbdint_is_response(message)) {
    const char* user = ssh_message_auth_user(message);
    kbdintUser_ = user ? user : "";
    const char* prompts[] = {"Password: "};
    // One entry per prompt; zero asks the client not to show what is typed.
    char echo[] = {0};
    ssh_message_auth_interactive_request(message, "", "", 1, prompts, echo);
    return 0;
  }
  // One prompt was sent, so another number of answers is a failed attempt. An empty answer still
  // counts as one and goes to the password check.
  const char* answer =
      ssh_userauth_kbdint_getnanswers(session_) == 1 ? ssh_userauth_kbdint_getanswer(session_, 0) : nullptr;
  if (answer && answerPassword(kbdintUser_.c_str(), answer) == SSH_AUTH_SUCCESS) {
    // The 0 says that this is a full success, with no further method to pass.
    ssh_message_auth_reply_success(message, 0);
  } else {
    ssh_message_auth_set_methods(message, kAuthMethods);
    ssh_message_reply_default(message);
  }
  return 0;
}

ssh_channel SshCaller::OnChannelOpen(ssh_session, void* self) { return static_cast<SshCaller*>(self)->openChannel(); }

ssh_channel SshCaller::openChannel() {
  // Returning nullptr refuses the channel, so no shell can start before the password was accepted.
  if (!loggedIn_) return nullptr;
  if (channel_) {
    // Noted once per line, so that a client asking again and again does not fill the log.
    if (!extraChannelLogged_) note("the SSH caller opened another session channel: refused, one channel is served");
    extraChannelLogged_ = true;
    return nullptr;
  }
  channel_ = ssh_channel_new(session_);
  if (!channel_) return nullptr;
  ssh_channel_callbacks_struct& cb = *channelCallbacks_;
  // The channel keeps a pointer to this struct too, so it is a member. End of input and closing
  // share one callback: either ends the line.
  cb = {};
  cb.userdata = this;
  cb.channel_pty_request_function = &SshCaller::OnPty;
  cb.channel_pty_window_change_function = &SshCaller::OnWindowChange;
  cb.channel_shell_request_function = &SshCaller::OnShell;
  cb.channel_exec_request_function = &SshCaller::OnExec;
  cb.channel_subsystem_request_function = &SshCaller::OnSubsystem;
  cb.channel_data_function = &SshCaller::OnData;
  cb.channel_eof_function = &SshCaller::OnEof;
  cb.channel_close_function = &SshCaller::OnEof;
  ssh_callbacks_init(&cb);
  ssh_set_channel_callbacks(channel_, &cb);
  return channel_;
}

void SshCaller::onTerminal(const char* term, int columns, int rows) {
  hadTerminal_ = true;
  terminalType_ = CleanTerminalType(term ? std::string_view(term) : std::string_view());
  // Just 0 x 0 counts as no size given. A pair such as 80 x 0 goes on to reportSize.
  if (columns == 0 && rows == 0)
    note("the SSH caller's terminal gives no size (0 x 0): 80 x 24 is used");
  else
    reportSize(columns, rows);
}

int SshCaller::OnPty(ssh_session, ssh_channel channel, const char* term, int columns, int rows, int, int, void* self) {
  auto& line = *static_cast<SshCaller*>(self);
  // The size and type are taken before the shell starts; later changes of size come through
  // OnWindowChange.
  if (channel != line.channel_ || line.shellStarted_) return -1;
  line.onTerminal(term, columns, rows);
  return 0;
}

int SshCaller::OnWindowChange(ssh_session, ssh_channel, int columns, int rows, int, int, void* self) {
  static_cast<SshCaller*>(self)->reportSize(columns, rows);
  return 0;
}

int SshCaller::OnShell(ssh_session, ssh_channel channel, void* self) {
  auto& line = *static_cast<SshCaller*>(self);
  // A second shell request, or one for another channel, is refused; the first lets the handshake
  // loop end.
  if (channel != line.channel_ || line.shellStarted_) return -1;
  line.shellStarted_ = true;
  return 0;
}

// The refusal does not close the connection: the client may still ask for a shell until the log-in
// time is over.
int SshCaller::OnExec(ssh_session, ssh_channel, const char*, void* self) {
  static_cast<SshCaller*>(self)->note("the SSH caller asked to run a command: refused, only the BBS is served");
  return -1;
}

int SshCaller::OnSubsystem(ssh_session, ssh_channel, const char* subsystem, void* self) {
  // The name comes from the client, so it is put through CleanTerminalType before it reaches the
  // log.
  static_cast<SshCaller*>(self)->note("the SSH caller asked for the subsystem " +
                                      CleanTerminalType(subsystem ? subsystem : "") + ": refused");
  return -1;
}

int SshCaller::OnData(ssh_session, ssh_channel, void* data, uint32_t size, int isStderr, void* self) {
  if (!isStderr) static_cast<SshCaller*>(self)->takeData(static_cast<const char*>(data), size);
  // Reports all bytes as used, even error-stream bytes that were dropped; libssh would keep
  // unclaimed ones in its buffer.
  return static_cast<int>(size);
}

void SshCaller::OnEof(ssh_session, ssh_channel, void* self) {
  static_cast<SshCaller*>(self)->lose("");  // the caller closed the channel
}

void SshCaller::note(const std::string& text) {
  if (log_) log_(1, text);
}

// --- the line ---

ssize_t SshCaller::writeConnection(const char* data, size_t size, std::string& why) {
  if (!channel_ || !ssh_channel_is_open(channel_)) {
    why = "the caller's channel is closed";
    return -1;
  }
  // No more than the caller's window: beyond it libssh would wait for the caller to read.
  const size_t room = std::min<size_t>({size, ssh_channel_window_size(channel_), kMaxChannelWrite});
  // Zero means nothing could be taken now and is no error. With 100000 bytes to send and a window
  // of 20000, 20000 go out; service tries the rest after a later poll, when the caller may have
  // opened the window again.
  if (room == 0) return 0;
  const int n = ssh_channel_write(channel_, data, static_cast<uint32_t>(room));
  if (n == SSH_ERROR) {
    why = std::string("cannot write to the caller: ") + ssh_get_error(session_);
    return -1;
  }
  // Other negative results, such as SSH_AGAIN, count as nothing written, so the bytes are tried
  // again.
  return std::max(n, 0);
}

int SshCaller::OnWake(int, int, void*) { return 0; }  // the node looks at it after the poll

// Adds the descriptor to the event, so that input on it ends the wait in service early. wakeAdded_
// holds the one the event has now, or -1 after a failed add, so that no descriptor is removed that
// was not added.
void SshCaller::setWakeFd(int fd) {
  StreamCaller::setWakeFd(fd);
  if (!event_ || fd == wakeAdded_) return;
  if (wakeAdded_ >= 0) ssh_event_remove_fd(event_, wakeAdded_);
  wakeAdded_ = -1;
  if (fd >= 0 && ssh_event_add_fd(event_, fd, POLLIN, &SshCaller::OnWake, this) == SSH_OK) wakeAdded_ = fd;
}

// The callbacks for data, size changes and closing run inside this poll, so the line's state may
// change during the call. A negative timeout becomes 0, since libssh would take it as a wait
// without end.
void SshCaller::service(int timeoutMs) {
  if (ended() || hungUp() || !event_) return;
  const int rc = ssh_event_dopoll(event_, std::max(timeoutMs, 0));
  if (rc == SSH_ERROR || !ssh_is_connected(session_)) {
    lose("");  // the connection ended
    return;
  }
  // After the poll, because a window adjustment just read may have made room for output that was
  // held back.
  if (pendingBytes() > 0) writeSome();
}

// The order matters: exit status, end of data and close are queued on the channel, the flush sends
// them within hangUpWaitMs, and then the connection goes. The session itself is freed by the
// destructor.
void SshCaller::endConnection() {
  if (!session_) return;
  if (channel_ && ssh_channel_is_open(channel_)) {
    ssh_channel_request_send_exit_status(channel_, 0);
    ssh_channel_send_eof(channel_);
    ssh_channel_close(channel_);
  }
  ssh_blocking_flush(session_, options().hangUpWaitMs);
  ssh_disconnect(session_);
}

}  // namespace bbshost

namespace bbshost {
namespace {

// The deleter is defined here, next to the code that made the server, so whoever holds the handle
// need not know how to destroy one.
SshServerHandle OpenServer(const std::string& keyPath, std::string& error) {
  return SshServerHandle(SshServer::Open(keyPath, error).release(), [](SshServer* server) { delete server; });
}

// Copies the user, terminal type and UTF-8 preference out, since the line is returned as a plain
// StreamCaller. On failure facts is left as it was.
std::unique_ptr<StreamCaller> AcceptLine(const SshServer& server, int socketFd, LogSink log,
                                         const SshPasswordCheck& check, StreamOptions options,
                                         SshHandshakeOptions handshake, SshCallerFacts& facts, std::string* why) {
  std::unique_ptr<SshCaller> line = SshCaller::Accept(server, socketFd, std::move(log), check, options, handshake, why);
  if (line) facts = {line->user(), line->terminalType(), line->prefersUtf8()};
  return line;
}

}  // namespace
}  // namespace bbshost

// C linkage keeps the name unmangled, so that it can be looked up by its text. The version and the
// size of StreamCaller let the user of the table notice a build with another layout before calling
// through it. The table is static, so the pointer stays valid after the return.
extern "C" const bbshost::SshLineEntries* bbshost_ssh_line() {
  using namespace bbshost;
  static const SshLineEntries entries{kSshLineVersion, static_cast<uint32_t>(sizeof(StreamCaller)), &OpenServer,
                                      &AcceptLine, &SshCaller::TurnAway};
  return &entries;
}
