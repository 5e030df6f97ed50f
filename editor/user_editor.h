// The single editor object behind the user editor: the record being edited, its baseline as
// last read or written, and the little state the screen and the command loop share.
#pragma once

#include <cstdint>

#include "host/user_record.h"

// Screen parts of the user editor, one bit each; drawn in this order, but mainMenu before editMenu.
enum RedrawSet : uint16_t {
  kRedrawClear = 0x001,
  kRedrawFrame = 0x002,
  kRedrawHeader = 0x004,
  kRedrawChangedMark = 0x008,
  kRedrawDeletedMark = 0x010,
  kRedrawLabels = 0x020,
  kRedrawCommonGroup = 0x040,
  kRedrawSettingsGroup = 0x080,
  kRedrawStatisticsGroup = 0x100,
  kRedrawEditMenu = 0x200,
  kRedrawMainMenu = 0x400,
  kRedrawBase = 0x07F,  // clear, frame, header, both marks, labels, common group
};

class UserEditor {
 public:
  UserRecord current{};
  UserRecord baseline{};
  int32_t loadedRecord = -1;  // 32 bits: boards with more than 32767 users exist
  int32_t shownRecord = -1;
  int16_t page = 0;  // 0 statistics, 1 settings
  int16_t changed = 0;
  int16_t deleted = 0;

  // Record n in hand to be edited: current, and baseline as it was read.
  bool load(int n);
  // Record n in hand to be looked at (a step of a search): current only; whoever goes on to
  // edit it loads it.
  bool fetch(int n);
  void save();
  bool isChanged();
  bool isDeleted();
  bool confirmSave();
  void toggleDeleted();
  void clearTodayLimits();

  // The page's group of the value fields: settings 0x080, statistics 0x100.
  uint16_t pageGroup() const { return page == 1 ? kRedrawSettingsGroup : kRedrawStatisticsGroup; }
};

// Module-wide: the one editor.
extern UserEditor gUserEditor;
