#include "templates/template_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/console.h"
#include "common/owned_file.h"
#include "common/regular_file.h"
#include "common/settings.h"
#include "host/host.h"

TemplateStore gTemplateStore;

namespace {

constexpr char kDefaultName[] = "Not Defined Yet!";
// Sixteen characters and the terminator fill the 17 bytes exactly, so DefaultTemplate can copy the
// whole field at once.
static_assert(sizeof kDefaultName == sizeof ValidateTemplate::name);

bool InRange(int i) { return i >= 0 && i < kTemplateCount; }

}  // namespace

ValidateTemplate DefaultTemplate() {
  ValidateTemplate t;
  std::memset(&t, 0, sizeof t);
  std::memcpy(t.name, kDefaultName, sizeof t.name);
  t.inUse = 0;
  return t;
}

void TemplateFilePath(char* buffer, size_t size) { std::snprintf(buffer, size, "%sKALDERUS.TPL", HostSystemDir()); }

void loadFile(TemplateStore& store) {
  const char* problem = nullptr;
  if (readFile(store, &problem)) return;
  char path[128];
  TemplateFilePath(path, sizeof path);
  for (int i = 0; i < kTemplateCount; ++i) clearSlot(store, i);
  // A file that is there but cannot be read is not replaced by empty templates.
  if (problem) {
    WriteLogLine("Can't read the validate records %s (%s)", path, problem);
    return;
  }
  WriteLogLine("Creating new validate records (%s)", path);
  saveFile(store);
}

bool readFile(TemplateStore& store, const char** problem) {
  if (problem) *problem = nullptr;
  char path[128];
  TemplateFilePath(path, sizeof path);
  // A pipe of that name must not hold the open up; it is refused, as a directory is.
  RegularFile file = OpenRegularFile(path, O_RDONLY);
  if (!file.ok()) {
    if (problem && !file.missing()) *problem = file.reason();
    return false;
  }
  // A short file fills as many bytes as it has; the rest keep what they held. Nothing past
  // the 64 records is read.
  auto* bytes = reinterpret_cast<char*>(store.templates);
  size_t done = 0;
  while (done < sizeof store.templates) {
    ssize_t got = read(file.fd.get(), bytes + done, sizeof store.templates - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (problem) *problem = std::strerror(errno);
      return false;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return true;
}

void saveFile(const TemplateStore& store) {
  char path[128];
  TemplateFilePath(path, sizeof path);
  // Never truncated: bytes after the 64 records belong to someone else and stay. Opened
  // without waiting: a FIFO of that name would block the open until someone read it.
  RegularFile file = OpenRegularFile(path, O_WRONLY);
  if (file.missing()) file = OpenRegularFile(path, O_WRONLY | O_CREAT, 0644);
  if (!file.ok()) {
    WriteLogLine("Can't save the validate records %s (%s)", path, file.reason());
    return;
  }
  const auto* bytes = reinterpret_cast<const char*>(store.templates);
  size_t done = 0;
  while (done < sizeof store.templates) {
    ssize_t put = pwrite(file.fd.get(), bytes + done, sizeof store.templates - done, static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
}

void pack(TemplateStore& store) {
  // Changes the array alone: the file keeps the old records until saveFile, and work keeps its
  // copy even if its slot is reset.
  for (int i = 0; i < kTemplateCount; ++i)
    if (store.templates[i].attributes & kTemplateDeleted) clearSlot(store, i);
  ClearRows(21, 24);
  // Misspelt, as operators have always seen it; keep it.
  PrintCentred(22, "\x07Valdidate templates packed!");
  WaitForEnter(23);
}

void select(TemplateStore& store, int i) {
  if (!InRange(i)) return;
  store.work = store.templates[i];
  store.currentIndex = static_cast<int16_t>(i);
}

void storeCurrent(TemplateStore& store) {
  if (InRange(store.currentIndex)) store.templates[store.currentIndex] = store.work;
}

bool isWorkChanged(const TemplateStore& store) {
  if (!InRange(store.currentIndex)) return false;
  // Compares raw bytes, so a difference behind the name's terminator counts as a change.
  return std::memcmp(&store.work, &store.templates[store.currentIndex], sizeof store.work) != 0;
}

bool isWorkDeleted(const TemplateStore& store) { return (store.work.attributes & kTemplateDeleted) != 0; }

void clearSlot(TemplateStore& store, int i) {
  if (InRange(i)) store.templates[i] = DefaultTemplate();
}

void setBackground(TemplateStore& store, uint16_t set, RepaintBehind repaint) {
  store.backgroundSet = set;
  store.repaintBehind = repaint;
}

void repaintBackground(const TemplateStore& store) {
  if (store.repaintBehind) store.repaintBehind(store.backgroundSet);
}

bool isChoosable(const ValidateTemplate& t) { return t.inUse != 0 && (t.attributes & kTemplateDeleted) == 0; }

void TemplateNameText(const ValidateTemplate& t, char (&out)[sizeof ValidateTemplate::name]) {
  size_t n = 0;
  for (; n < sizeof out - 1 && t.name[n]; ++n) {
    // Where char is signed, bytes from 0x80 up would be negative and turn into blanks without this
    // cast.
    const auto c = static_cast<unsigned char>(t.name[n]);
    out[n] = c < 0x20 ? ' ' : static_cast<char>(c);
  }
  out[n] = '\0';
}
