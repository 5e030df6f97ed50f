/*
 * Sets up a node on the configured user file, index, history and log, with a message service whose
 * text goes to a temporary directory. read and write go through that node, and the destructor
 * detaches the service and removes the directory. The configuration is held by reference and must
 * outlive the object.
 */
#include "bbshost/app/command_node.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace bbshost {

CommandNode::CommandNode(const HostConfigFile& config, const Clock& clock, const std::string& who)
    : config_(config), node_(noCaller_, clock) {
  node_.setUserFile(config.userFilePath());
  node_.setUserIndex(config.userIndexPath());
  // 1024LL makes the product at least 64 bits wide.
  node_.setUserHistory(UserHistory(config.userHistoryPath(), config.historyMaxKb * 1024LL), 0);
  node_.setLogFile(config.logFile);
  node_.setWriter(who);
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp writes the chosen name over the X's, so it needs a buffer it may change.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bbshost-command-XXXXXX";
  if (const char* made = mkdtemp(pattern.data()))
    scratchDir_ = std::string(made) + "/";
  else
    node_.log(0, "cannot make a directory for the message text in " + pattern + " (" + std::strerror(errno) +
                     "); using " + config.nodeDir);
  messages_ = std::make_unique<MessageService>(node_, node_.logSink(), node_.clock(),
                                               scratchDir_.empty() ? config.nodeDir : scratchDir_, config.areas);
  node_.setMessages(messages_.get());
}

CommandNode::~CommandNode() {
  // messages_ is destroyed before node_, which must not keep the pointer.
  node_.setMessages(nullptr);
  if (scratchDir_.empty()) return;
  // rmdir removes only an empty directory, so the file goes first.
  std::remove(messages_->textFilePath().c_str());
  rmdir(scratchDir_.c_str());
}

bool CommandNode::prepareForModules(std::string& error) {
  HostVars& v = node_.vars();
  if (!config_.fill(v, error)) return false;
  v.today = LocalPackedDate(node_.clock().now());
  v.userRecordNumber = -1;
  node_.prepareModuleRun();
  return true;
}

bool CommandNode::read(int recordNumber, UserRecord& record) {
  return recordNumber >= 0 && node_.readUser(&record, recordNumber) == 0;
}

bool CommandNode::write(int recordNumber, const UserRecord& record) {
  node_.writeUser(&record, recordNumber);
  return !node_.lastWriteFailed();
}

std::string CommandLineWriter() {
  std::string who = "command line";
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buffer[1024];
  // A user without an entry gives 0 with found null; the plain text then stands.
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
    who += std::string(" ") + found->pw_name;
  return who;
}

}  // namespace bbshost
