// `bbshost users show`: every field of one record.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bbshost/app/sysop_text.h"
#include "bbshost/store/config_file.h"
#include "bbshost/users/arguments.h"
#include "bbshost/users/field_values.h"
#include "bbshost/users/records.h"

namespace bbshost::users {

namespace {

struct ShowOptions {
  std::vector<std::string> record;
  std::string dir, format, field;
  CLI::Option* fieldGiven = nullptr;
};

int Show(const CLI::App& command, const ShowOptions& o, Run& run) {
  std::string &out = run.out, &err = run.err;
  if (!OneArgument(o.record)) return UsageError(command, "show takes one N or NAME", err);
  const Format format = FormatNamed(o.format);

  HostConfigFile config;
  int code = 0;
  if (!LoadBoard(o.dir, config, err, code)) return code;
  ConfigFile settings;
  settings.load(config.systemDir + "KALDERUS.CFG");
  const auto hide = settings.get("HidePassword");
  const bool hidePassword = !hide || strcasecmp(hide->c_str(), "No") != 0;

  UserFile users(config.userFilePath());
  Record found{-1, {}};
  if (!FindOne(users, o.record[0], found, err)) return kUsersNotFound;

  std::vector<ShownField> fields = ShowFields(found.user, config, hidePassword);
  if (o.fieldGiven->count() > 0) {
    auto f = std::find_if(fields.begin(), fields.end(), [&](const ShownField& s) { return s.key == o.field; });
    if (f == fields.end()) {
      err += "bbshost users: no field \"" + GlyphText(o.field, LocaleIsUtf8()) + "\"\n";
      return kUsersNotFound;
    }
    fields = {*f};
  }
  if (format == Format::text) {
    out += "Record " + std::to_string(found.number + 1) + "\n";
    for (const auto& f : fields) {
      char label[24];
      std::snprintf(label, sizeof label, "%-18s", f.label.c_str());
      out += std::string(label) + GlyphText(f.text, LocaleIsUtf8()) + "\n";
    }
  } else {
    out += "{\"record\":" + std::to_string(found.number + 1) + ",\"fields\":{";
    for (size_t i = 0; i < fields.size(); ++i)
      out += std::string(i ? ",\n" : "\n") + "\"" + fields[i].key + "\":" + fields[i].json;
    out += "\n}}\n";
  }
  return kUsersDone;
}

Action Define(CLI::App& command) {
  auto o = std::make_shared<ShowOptions>();
  AddRecordArgument(command, o->record);
  AddDirOption(command, o->dir);
  o->fieldGiven =
      command.add_option("--field", o->field, "only this field (its name as in the json output)")->type_name("FIELD");
  AddFormatOption(command, o->format, {"text", "json"});
  return [&command, o](Run& run) { return Show(command, *o, run); };
}

}  // namespace

const UsersCommand& ShowCommand() {
  static const UsersCommand c{"show", "every field of one record",
                              "N|NAME --dir DIR [--field FIELD] [--format text|json]", Define};
  return c;
}

}  // namespace bbshost::users
