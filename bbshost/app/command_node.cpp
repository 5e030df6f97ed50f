#include "bbshost/app/command_node.h"

#include <pwd.h>
#include <unistd.h>

namespace bbshost {

CommandNode::CommandNode(const HostConfigFile& config, const Clock& clock, const std::string& who)
    : config_(config), node_(noCaller_, clock) {
  node_.setUserFile(config.userFilePath());
  node_.setUserIndex(config.userIndexPath());
  node_.setUserHistory(UserHistory(config.userHistoryPath(), config.historyMaxKb * 1024LL), 0);
  node_.setLogFile(config.logFile);
  node_.setWriter(who);
  messages_ = std::make_unique<MessageService>(node_, node_.logSink(), node_.clock(), config.nodeDir, config.areas);
  node_.setMessages(messages_.get());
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
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
    who += std::string(" ") + found->pw_name;
  return who;
}

}  // namespace bbshost
