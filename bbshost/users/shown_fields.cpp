#include "bbshost/users/shown_fields.h"

#include <cstdio>

#include "bbshost/app/sysop_text.h"
#include "bbshost/users/dates.h"
#include "bbshost/users/record_words.h"

namespace bbshost::users {

namespace {

template <size_t N>
ShownField TextField(const char* key, const char* label, const char (&field)[N]) {
  const std::string t = FieldText(field);
  return {key, label, t, JsonString(t)};
}

ShownField NumberField(const char* key, const char* label, long long value) {
  return {key, label, std::to_string(value), std::to_string(value)};
}

ShownField DateField(const char* key, const char* label, const PackedDate& d, bool dayFirst) {
  if (NoDate(d)) return {key, label, "none", "null"};
  std::string text = DateText(d, dayFirst, false);
  if (!DateOf(d)) text += " (no valid date)";
  return {key, label, text, JsonString(IsoDate(d))};
}

template <size_t N>
ShownField BytesField(const char* key, const char* label, const uint8_t (&bytes)[N]) {
  std::string hex;
  size_t nonZero = 0;
  for (uint8_t b : bytes) {
    char h[4];
    std::snprintf(h, sizeof h, "%02x", b);
    hex += h;
    if (b) ++nonZero;
  }
  std::string text = std::to_string(N) + " bytes, " + (nonZero ? std::to_string(nonZero) + " not zero: " + hex : "all zero");
  return {key, label, text, JsonString(hex)};
}

}  // namespace

std::vector<ShownField> ShowFields(const UserRecord& u, const HostConfigFile& c, bool hidePassword) {
  std::vector<ShownField> f;
  f.push_back(TextField("name", "Name", u.name));
  ShownField password = TextField("password", "Password", u.password);
  if (hidePassword) {
    password.text = std::string(password.text.size(), c.passwordMask);
    password.json = JsonString(password.text);
  }
  f.push_back(password);
  f.push_back(NumberField("level", "Level", u.level));
  f.push_back(TextField("country", "Country", u.country));
  f.push_back(DateField("birthDate", "Birth date", u.birthDate, c.dayFirst));
  f.push_back(TextField("voicePhone", "Voice phone", u.voicePhone));
  f.push_back(NumberField("timesCalled", "Times called", u.timesCalled));
  f.push_back(NumberField("minutesToday", "Minutes today", u.minutesToday));
  f.push_back(NumberField("downloads", "Downloads", u.downloads));
  f.push_back(NumberField("downloadKb", "Download KB", u.downloadKb));
  f.push_back(NumberField("uploads", "Uploads", u.uploads));
  f.push_back(NumberField("uploadKb", "Upload KB", u.uploadKb));
  f.push_back(NumberField("messagesPosted", "Messages posted", u.messagesPosted));
  f.push_back(DateField("lastCallDate", "Last call", u.lastCallDate, c.dayFirst));
  {
    char t[16];
    std::snprintf(t, sizeof t, "%02u:%02u:%02u", unsigned{u.lastCallTime.hour}, unsigned{u.lastCallTime.minute},
                  unsigned{u.lastCallTime.second});
    f.push_back({"lastCallTime", "Last call time", t, JsonString(t)});
  }
  f.push_back({"flags", "Flags", FlagLine(u.flags), JsonString(SetFlagLetters(u.flags))});
  f.push_back(BytesField("reserved078", "Reserved 0x078", u.reserved078));
  f.push_back(NumberField("screenLength", "Screen length", u.screenLength));
  {
    std::string text, json = "[";
    for (const auto& w : AttributeWords(u.attributes)) {
      text += (text.empty() ? "" : " ") + w;
      json += (json.size() > 1 ? "," : "") + JsonString(w);
    }
    f.push_back({"attributes", "Attributes", text.empty() ? "none" : text, json + "]"});
  }
  {
    const char* word = LogLevelWord(u.logLevel);
    f.push_back({"logLevel", "Log level", LogLevelText(u.logLevel), word ? JsonString(word) : std::to_string(u.logLevel)});
  }
  f.push_back(BytesField("reserved099", "Reserved 0x099", u.reserved099));
  f.push_back(NumberField("minutesOnline", "Minutes online", u.minutesOnline));
  f.push_back(DateField("expirationDate", "Expiration", u.expirationDate, c.dayFirst));
  f.push_back(NumberField("expirationLevel", "Expiration level", u.expirationLevel));
  f.push_back(TextField("dataPhone", "Data phone", u.dataPhone));
  f.push_back(TextField("alias", "Alias", u.alias));
  f.push_back(TextField("city", "City", u.city));
  f.push_back(DateField("firstCallDate", "First call", u.firstCallDate, c.dayFirst));
  f.push_back(NumberField("downloadKbToday", "Download KB today", u.downloadKbToday));
  f.push_back(NumberField("netmailCredit", "Netmail credit", u.netmailCredit));
  f.push_back(BytesField("reserved284", "Reserved 0x284", u.reserved284));
  f.push_back(TextField("comment", "Comment", u.comment));
  f.push_back(BytesField("reserved2CC", "Reserved 0x2CC", u.reserved2CC));
  return f;
}

}  // namespace bbshost::users
