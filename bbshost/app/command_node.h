// A node without a caller, for the sysop's command line: the BBS's user file, index, history
// and message areas as a node has them, so that what a command writes is merged, indexed and
// kept in the history as a node's write is. It takes no node number (its writes show node 0)
// and never changes the current directory, so it runs beside every node of the BBS.
#pragma once

#include <memory>
#include <string>

#include "bbshost/app/host_config.h"
#include "bbshost/line/keys.h"
#include "bbshost/node/messages.h"
#include "bbshost/node/node.h"
#include "bbshost/store/clock.h"

namespace bbshost {

class CommandNode {
 public:
  // who: the writer the history names ("command line root").
  CommandNode(const HostConfigFile& config, const Clock& clock, const std::string& who);
  ~CommandNode();
  CommandNode(const CommandNode&) = delete;
  CommandNode& operator=(const CommandNode&) = delete;

  // The variable block as a node fills it before module code runs: the configuration block,
  // the answers directory, today by the clock and the user count; no caller (record -1).
  // false with error when a directory does not fit its field.
  bool prepareForModules(std::string& error);

  // A record as the node reads it: remembered, so that write() changes only what the command
  // changed against it.
  bool read(int recordNumber, UserRecord& record);
  // false when the record could not be written, or its history line (nothing is written
  // then); error() says why.
  bool write(int recordNumber, const UserRecord& record);
  const std::string& error() const { return node_.lastWriteError(); }

  Node& node() { return node_; }
  MessageService& messages() { return *messages_; }

 private:
  const HostConfigFile& config_;
  ScriptedLine noCaller_;
  // Where the composed text (MsgTmp) goes: a directory of its own, since NodeDir is node 1's
  // and its caller may be composing a message there. Empty when none could be made.
  std::string scratchDir_;
  Node node_;
  std::unique_ptr<MessageService> messages_;
};

// "command line NAME": the login of the user running the command, for the history.
std::string CommandLineWriter();

}  // namespace bbshost
