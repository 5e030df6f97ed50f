// `bbshost users delete` and `undelete`: a record's deleted mark set or cleared, as the user
// editor's delete key does; the record stays in the file.
#include <memory>
#include <string>
#include <vector>

#include "bbshost/users/arguments.h"
#include "bbshost/users/records.h"
#include "bbshost/users/users_write.h"

namespace bbshost::users {

namespace {

struct DeleteOptions {
  std::vector<std::string> record;
  std::string dir;
};

// Both commands end up here, and the flag alone picks the direction. Every way out returns an exit
// code: a usage error, or the code filled in by FindForWrite or ChangeRecord.
int Delete(const CLI::App& command, const DeleteOptions& o, Run& run, bool deleted) {
  if (!OneArgument(o.record)) return UsageError(command, command.get_name() + " takes one N or NAME", run.err);
  HostConfigFile config;
  Record found{-1, {}};
  int code = 0;
  // This must succeed before ChangeRecord runs, since it fills both the config and the record that
  // call works on. Until then found holds -1, which is no record.
  if (!FindForWrite(o.dir, o.record[0], config, found, run.err, code)) return code;
  ChangeRecord(
      config, run.now, found,
      [&](UserRecord& u, std::string&, int&) {
        // Only the one bit changes and the other attributes keep their values. Setting a set bit
        // or clearing a clear one gives the same value again.
        if (deleted)
          u.attributes |= USER_ATTR_DELETED;
        else
          u.attributes &= ~USER_ATTR_DELETED;
        return true;
      },
      run.out, run.err, code);
  return code;
}

template <bool deleted>
Action Define(CLI::App& command) {
  auto o = std::make_shared<DeleteOptions>();
  AddRecordArgument(command, o->record);
  AddDirOption(command, o->dir);
  // The options are filled in after Define has returned, so the action shares their ownership. The
  // command is held by reference and has to outlive the action.
  return [&command, o](Run& run) { return Delete(command, *o, run, deleted); };
}

}  // namespace

const UsersCommand& DeleteCommand() {
  static const UsersCommand c{"delete",
                              "set a record's deleted mark\n"
                              "Sets the record's deleted mark, as the user editor's delete key does; the record stays "
                              "in the file. A record already so is left as it is (exit 0).",
                              "N|NAME --dir DIR", Define<true>};
  return c;
}

const UsersCommand& UndeleteCommand() {
  static const UsersCommand c{"undelete",
                              "clear a record's deleted mark\n"
                              "Clears the record's deleted mark, as the user editor's delete key does on a deleted "
                              "user. A record already so is left as it is (exit 0).",
                              "N|NAME --dir DIR", Define<false>};
  return c;
}

}  // namespace bbshost::users
