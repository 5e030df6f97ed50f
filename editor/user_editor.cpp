#include "editor/user_editor.h"

#include <cstring>

#include "common/console.h"
#include "host/host.h"

UserEditor gUserEditor;

namespace {
bool isCallersRecord(int n) { return n == HostVariables().userRecordNumber; }

// Through the C library's memcpy, which copies with the widest moves the processor has; the
// compiler's own inline copy of a 978-byte record takes eight bytes a move. A search copies
// a record twice for every user it looks at.
#if defined(__clang__)
__attribute__((noinline))
#else
__attribute__((noipa))
#endif
void CopyBytes(void* to, const void* from, size_t size) {
  std::memcpy(to, from, size);
}
}  // namespace

bool UserEditor::load(int n) {
  if (!fetch(n)) return false;
  CopyBytes(&baseline, &current, sizeof current);
  return true;
}

bool UserEditor::fetch(int n) {
  if (n != loadedRecord) {
    if (isCallersRecord(n)) {
      // The host holds the call in progress in its live copy; the file lags behind it.
      current = HostCallerRecord();
    } else if (HostReadUser(&current, n) == -1) {
      // The host fills the buffer only when the read succeeds.
      return false;
    }
    loadedRecord = n;
  }
  return true;
}

void UserEditor::save() {
  if (loadedRecord < 0) return;
  HostWriteUser(&current, loadedRecord);
  baseline = current;
  if (isCallersRecord(loadedRecord)) {
    HostCallerRecord() = current;
    HostUserChanged();
  }
}

bool UserEditor::isChanged() {
  changed = std::memcmp(&current, &baseline, sizeof current) != 0 ? 1 : 0;
  return changed == 1;
}

bool UserEditor::isDeleted() {
  deleted = (current.attributes & USER_ATTR_DELETED) != 0 ? 1 : 0;
  return deleted == 1;
}

bool UserEditor::confirmSave() {
  if (!isChanged()) return true;
  ClearRows(21, 24);
  PrintCentred(22, "\x03The current user-record is \023changed\x03! Do you want to save it? \x07[Y/n]");
  if (HostAskYesNo(1)) {
    save();
    return true;
  }
  current = baseline;
  return false;
}

void UserEditor::toggleDeleted() { current.attributes ^= USER_ATTR_DELETED; }

void UserEditor::clearTodayLimits() {
  current.minutesToday = 0;
  current.downloadKbToday = 0;
}
