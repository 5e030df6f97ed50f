#include "common/field_form.h"

#include "common/console.h"
#include "common/settings.h"
#include "host/host.h"
#include "host/key_codes.h"

namespace {

void putMark(FieldMark at, bool shown) {
  HostGotoXY(at.column, at.row);
  if (shown)
    HostPrintf("\x13\xFE");
  else
    HostPrintf("\x07 ");
}

// The field on the same row as c, searching from the first field up to c (the first on the
// row) or from c on (the next one to the right); -1 when there is none.
int sameRowField(const FieldForm& form, int c, bool first) {
  const int row = form.mark(c).row;
  if (first) {
    for (int i = 0; i < c; ++i)
      if (form.mark(i).row == row) return i;
  } else {
    for (int i = c + 1; i < form.fieldCount(); ++i)
      if (form.mark(i).row == row) return i;
  }
  return -1;
}

// A help screen covers the whole screen; one that is missing is said on the menu rows.
void showHelp(FieldForm& form, int c) {
  const char* name = form.helpScreen(c);
  if (!name) {
    BoundarySignal();
    return;
  }
  form.spoil(ShowHelpScreen(name) ? FormPart::all : FormPart::menu);
}

}  // namespace

void RunFieldForm(FieldForm& form, const char* keys) {
  int c = 0;
  int m = -1;  // the field the mark is shown on; -1 none
  bool advance = false;
  for (;;) {
    if (advance) {
      advance = false;
      c = c + 1 < form.fieldCount() ? c + 1 : 0;
    }
    if (form.pending) {
      form.draw(form.pending);
      if (form.pending & form.clearPart()) m = -1;
      form.pending = 0;
    }
    if (m != c) {
      if (m != -1) putMark(form.mark(m), false);
      putMark(form.mark(c), true);
      m = c;
    }

    HostGotoXY(1, 24);
    const int key = HostWaitKeys(keys);
    switch (key) {
      case '*':
        gSettings.ShowCommandLine = gSettings.ShowCommandLine ? 0 : 1;
        form.spoil(FormPart::menu);
        break;
      case 'R': form.spoil(FormPart::all); break;
      case '?': showHelp(form, c); break;
      case '8': c = c > 0 ? c - 1 : form.fieldCount() - 1; break;
      case '2': advance = true; break;
      case '4':
      case '6': {
        const int to = sameRowField(form, c, key == '4');
        if (to < 0)
          BoundarySignal();
        else
          c = to;
        break;
      }
      case '7':
        if (c != 0)
          c = 0;
        else
          BoundarySignal();
        break;
      case '1': c = form.fieldCount() - 1; break;
      case 'Q':
      case HOST_KEY_ESCAPE: putMark(form.mark(c), false); return;
      default: {
        const FieldMark was = form.mark(c);
        switch (form.command(key, c)) {
          case FormStep::stay: break;
          case FormStep::advance: advance = true; break;
          case FormStep::newFields:
            putMark(was, false);
            m = -1;
            c = 0;
            break;
        }
        break;
      }
    }
  }
}

void DrawFieldFormMenu() {
  static const char* const kLines[] = {
      "   [8] Prv. field [4] Rght field [7] Frst field [.] Delete rec [E] Edit field",
      "   [2] Next field [6] Left field [1] Last field [R] Redraw Scr [?] Show help",
      "   [Q] Quit",
  };
  DrawMenu(kLines, 3, "-");
}
