// Applying a validate template to a user record: the rules both modules share. The questions
// are asked through ValidationQuestions, so that the user editor asks them on its prompt rows
// and the online validator in boxes of its own.
#pragma once

#include <cstddef>

#include "host/user_record.h"
#include "templates/template_store.h"

class ValidationQuestions {
 public:
  virtual ~ValidationQuestions() = default;
  // The user has an expiration and the template brings a new one: overwrite it?
  virtual bool overwriteExpiration() = 0;
  // The user has an expiration and the template has none: clear it?
  virtual bool clearExpiration() = 0;
  // Asked only when ConfirmValidate is on and the template's message file exists.
  virtual bool sendMessage() = 0;
};

// Any of the three date bytes or the expiration level set.
bool HasExpiration(const UserRecord& user);
// today with months added to the month, the year carried, the day kept as it is.
PackedDate ExpirationAfter(const PackedDate& today, int months);
// Level, log level, flags, expiration (asking as needed), netmail credit and the five
// attribute switches of t, in that order. No other byte of user changes.
void ApplyTemplate(const ValidateTemplate& t, UserRecord& user, const PackedDate& today, ValidationQuestions& ask);

// "<system directory>VALIDATE.nnn" of the template with index (0..63) into buffer.
void ValidationMessagePath(int index, char* buffer, size_t size);
// Posts the template's message to userName when ValidateMessage is on and its file can be
// read, asking first when ConfirmValidate is on. true when it was handed to the host. A file
// that is there but cannot be read (no regular file, or larger than kMaxMessageTextFile) is
// said in the log, and problem is set to the reason.
bool SendValidationMessage(int index, const char* userName, ValidationQuestions& ask, const char** problem = nullptr);
