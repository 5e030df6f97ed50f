#include "bbshost/users/arguments.h"

#include <strings.h>

#include <algorithm>

#include "bbshost/store/config_file.h"

namespace bbshost::users {

bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// valued: options that take a value; flags: options that do not.
Parsed ParseArgs(const std::vector<std::string>& args, size_t from, const std::set<std::string>& valued,
                 const std::set<std::string>& flags) {
  Parsed p;
  for (size_t i = from; i < args.size(); ++i) {
    std::string a = args[i];
    if (a == "--help" || a == "-h") {
      p.help = true;
      continue;
    }
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      std::string value;
      bool inline_value = false;
      if (auto eq = a.find('='); eq != std::string::npos) {
        value = a.substr(eq + 1);
        a = a.substr(0, eq);
        inline_value = true;
      }
      if (valued.count(a)) {
        if (!inline_value) {
          if (i + 1 >= args.size()) {
            p.error = a + " needs a value";
            return p;
          }
          value = args[++i];
        }
      } else if (flags.count(a) && !inline_value) {
        value.clear();
      } else {
        p.error = "unknown option " + a;
        return p;
      }
      if (p.options.count(a)) {
        p.error = a + " given twice";
        return p;
      }
      p.options[a] = value;
    } else {
      p.positionals.push_back(a);
    }
  }
  return p;
}

bool ParseNumber(const std::string& s, long minimum, long maximum, long& out) {
  if (!AllDigits(s) || s.size() > 9) return false;
  out = std::stol(s);
  return out >= minimum && out <= maximum;
}

std::optional<Format> FormatOf(const Parsed& p, std::initializer_list<Format> allowed, Format fallback) {
  auto it = p.options.find("--format");
  if (it == p.options.end()) return fallback;
  static const std::map<std::string, Format> kNames = {
      {"table", Format::table}, {"csv", Format::csv}, {"json", Format::json}, {"text", Format::text}};
  auto f = kNames.find(it->second);
  if (f == kNames.end() || std::find(allowed.begin(), allowed.end(), f->second) == allowed.end())
    return std::nullopt;
  return f->second;
}

bool LoadBoard(const Parsed& p, HostConfigFile& config, std::string& err, int& code) {
  auto dir = p.options.find("--dir");
  if (dir == p.options.end() || dir->second.empty()) {
    err += "bbshost users: --dir DIR is required\n";
    code = kUsersBadUsage;
    return false;
  }
  if (!config.load(dir->second)) {
    err += "bbshost: " + (config.error.empty() ? dir->second + " holds no BBS (no BBSHOST.CFG)" : config.error) + "\n";
    code = kUsersNotFound;
    return false;
  }
  SayConfigProblems(config, &err);
  return true;
}

SearchSettings EditorSearchSettings(const HostConfigFile& config) {
  ConfigFile settings;
  settings.load(config.systemDir + "KALDERUS.CFG");
  SearchSettings s;
  if (auto v = settings.get("FuzzySearchRate")) {
    long r = 0;
    if (ParseNumber(*v, 25, 99, r)) s.rate = r;
  }
  const auto alias = settings.get("SearchAliasAlso");
  s.alias = alias && strcasecmp(alias->c_str(), "Yes") == 0;
  return s;
}

bool RateOption(const Parsed& p, long& rate) {
  rate = -1;
  auto it = p.options.find("--rate");
  return it == p.options.end() || ParseNumber(it->second, 25, 99, rate);
}

int Usage(std::string& err, const std::string& reason, const char* help) {
  err += "bbshost users: " + reason + "\n" + help;
  return kUsersBadUsage;
}


}  // namespace bbshost::users
