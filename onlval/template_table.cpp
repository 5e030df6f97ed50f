#include "onlval/template_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/owned_file.h"
#include "common/regular_file.h"
#include "common/settings.h"
#include "templates/template_store.h"

ValidateTemplate TemplateTable[TEMPLATE_COUNT]{};

const char* const LogLevelNames[4] = {"FRIEND    ", "NORMAL    ", "SUSPICIOUS", "DANGEROUS "};

const char* LogLevelText(uint16_t logLevel) { return logLevel < 4 ? LogLevelNames[logLevel] : "UNDEFINED "; }

bool LoadTemplateTable() {
  char path[128];
  TemplateFilePath(path, sizeof path);
  // Not held up by a pipe of that name: it is refused, as a directory is.
  RegularFile opened = OpenRegularFile(path, O_RDONLY);
  if (!opened.ok()) {
    WriteLogLine("Can't read the validate records %s (%s)", path, opened.reason());
    return false;
  }
  const OwnedFd& file = opened.fd;

  char bytes[sizeof TemplateTable];
  size_t done = 0;
  while (done < sizeof bytes) {
    ssize_t got = read(file.get(), bytes + done, sizeof bytes - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      WriteLogLine("Can't read the validate records %s (%s)", path, std::strerror(errno));
      return false;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  // A record cut short by the end of the file is no template: its entry stays as it was.
  const size_t whole = done / sizeof(ValidateTemplate) * sizeof(ValidateTemplate);
  std::memcpy(TemplateTable, bytes, whole);
  return true;
}

bool TemplateUsable(int index) {
  if (index < 0 || index >= TEMPLATE_COUNT) return false;
  const ValidateTemplate& t = TemplateTable[index];
  // Any mark of use counts, as in the user editor: one rule for both modules.
  return t.inUse != 0 && (t.attributes & TEMPLATE_DELETED) == 0;
}
