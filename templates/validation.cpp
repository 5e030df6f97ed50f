#include "templates/validation.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/messages.h"
#include "common/owned_file.h"
#include "common/regular_file.h"
#include "common/settings.h"
#include "host/host.h"

namespace {

// The user attribute bits a template sets or clears, in the order they are applied.
constexpr uint32_t kTemplateSwitches[] = {kTemplateHidden, kTemplateNoKill, kTemplateIgnoreDl, kTemplateAttention,
                                          kTemplateNotInTops};
static_assert(kTemplateHidden == USER_ATTR_HIDDEN && kTemplateNoKill == USER_ATTR_NO_KILL &&
              kTemplateIgnoreDl == USER_ATTR_IGNORE_DL && kTemplateAttention == USER_ATTR_ATTENTION &&
              kTemplateNotInTops == USER_ATTR_NOT_IN_TOPS);

constexpr uint16_t kHighestLogLevel = 3;

}  // namespace

bool HasExpiration(const UserRecord& user) {
  const PackedDate& d = user.expirationDate;
  return d.day != 0 || d.month != 0 || d.year != 0 || user.expirationLevel != 0;
}

PackedDate ExpirationAfter(const PackedDate& today, int months) {
  // Counted in ints: a period from a file written elsewhere may be up to 255 months, more
  // than the month byte holds on its way. A year past what the byte holds stays at its end.
  int month = today.month + months;
  int year = today.year;
  while (month > 12) {
    month -= 12;
    ++year;
  }
  if (year > 255) year = 255;
  // The day stays, but not past the month's end: 31 January and one month is 28 (or 29)
  // February, never a date that does not exist.
  const int fullYear = 1900 + year;
  const bool leap = (fullYear % 4 == 0 && fullYear % 100 != 0) || fullYear % 400 == 0;
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int last = month == 2 && leap ? 29 : kDays[month - 1];
  const int day = today.day > last ? last : today.day;
  return PackedDate{static_cast<uint8_t>(day), static_cast<uint8_t>(month), static_cast<uint8_t>(year)};
}

void ApplyTemplate(const ValidateTemplate& t, UserRecord& user, const PackedDate& today, ValidationQuestions& ask) {
  if (t.level != 0) user.level = t.level;
  // A value above 3 is no log level; such a template, written elsewhere, leaves the user's
  // own rather than putting one into the user file that nothing can show.
  if (t.logLevel <= kHighestLogLevel) user.logLevel = t.logLevel;
  user.flags |= t.flagsOn;
  user.flags &= ~t.flagsOff;

  if (t.subscribe != 0) {
    if (!HasExpiration(user) || ask.overwriteExpiration()) {
      user.expirationDate = ExpirationAfter(today, t.subscribe);
      if (t.expirationLevel != 0) user.expirationLevel = t.expirationLevel;
    }
  } else if (HasExpiration(user) && ask.clearExpiration()) {
    user.expirationDate = PackedDate{0, 0, 0};
    user.expirationLevel = 0;
  }

  if (t.netmailCredit != 0) user.netmailCredit = t.netmailCredit;
  for (uint32_t bit : kTemplateSwitches) {
    if (t.attributes & bit)
      user.attributes |= bit;
    else
      user.attributes &= ~bit;
  }
}

void ValidationMessagePath(int index, char* buffer, size_t size) {
  std::snprintf(buffer, size, "%sVALIDATE.%03d", HostSystemDir(), index + 1);
}

bool SendValidationMessage(int index, const char* userName, ValidationQuestions& ask, const char** problem) {
  if (problem) *problem = nullptr;
  if (!gSettings.ValidateMessage) return false;
  char path[128];
  ValidationMessagePath(index, path, sizeof path);
  // A FIFO or a device of that name would hold the open or never end; a text larger than a
  // message holds is refused whole rather than posted cut.
  RegularFile text = OpenRegularFile(path, O_RDONLY);
  struct stat st {};
  const char* why = nullptr;
  if (!text.ok())
    why = text.missing() ? nullptr : text.reason();
  else if (fstat(text.fd.get(), &st) != 0)
    why = std::strerror(errno);
  else if (static_cast<unsigned long long>(st.st_size) > kMaxMessageTextFile)
    why = "larger than a message holds";
  if (why) WriteLogLine("Can't read the validate message %s (%s)", path, why);
  if (problem) *problem = why;
  if (why || !text.ok()) return false;
  OwnedFile file(fdopen(text.fd.get(), "r"));
  if (!file.ok()) return false;
  text.fd.release();  // the stream closes it now
  if (gSettings.ConfirmValidate && !ask.sendMessage()) return false;
  // The record's name field need not hold its terminator.
  char name[sizeof UserRecord::name + 1];
  std::snprintf(name, sizeof name, "%.*s", static_cast<int>(sizeof UserRecord::name), userName);
  PostTextFileMessage(file.get(), name, gSettings.ValidateSubject);
  return true;
}
