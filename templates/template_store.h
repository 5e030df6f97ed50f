// The validate templates: the 39-byte record of KALDERUS.TPL and the in-memory holder of the
// file's 64 records with the working copy that the template editor and validation go through.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/file_formats.h"

// The record itself is declared with the other shared file formats: host/file_formats.h.
constexpr uint32_t kTemplateDeleted = TEMPLATE_DELETED;
constexpr uint32_t kTemplateNoKill = TEMPLATE_NO_KILL;
constexpr uint32_t kTemplateIgnoreDl = TEMPLATE_IGNORE_DL;
constexpr uint32_t kTemplateAttention = TEMPLATE_ATTENTION;
constexpr uint32_t kTemplateNotInTops = TEMPLATE_NOT_IN_TOPS;
constexpr uint32_t kTemplateHidden = TEMPLATE_HIDDEN;

constexpr int kTemplateCount = TEMPLATE_COUNT;
constexpr int kTemplateFileSize = kTemplateCount * static_cast<int>(sizeof(ValidateTemplate));
static_assert(kTemplateFileSize == 2496);

// All zero but the name "Not Defined Yet!", whose terminator is the last byte of the buffer.
ValidateTemplate DefaultTemplate();

// Paints the parts of set of the screen the template screens open over; set is that screen's
// own (the user editor's RedrawSet).
using RepaintBehind = void (*)(uint16_t set);

struct TemplateStore {
  ValidateTemplate templates[kTemplateCount]{};  // the file's records in file order
  ValidateTemplate work{};                       // the one copy the editor changes
  int16_t currentIndex = -1;                     // the template in work; -1 none
  int16_t shownIndex = -1;                       // the template the template editor shows; -1 none
  uint16_t backgroundSet = 0;                    // the parts of the screen behind the template screens
  RepaintBehind repaintBehind = nullptr;         // paints them; nullptr: nothing is behind
};

// Module-wide: the one store.
extern TemplateStore gTemplateStore;

// "<system directory>KALDERUS.TPL" into buffer.
void TemplateFilePath(char* buffer, size_t size);
// Fills templates from the file; creates the file with 64 default templates when it is missing.
// One that is there but cannot be read (or is no regular file) gives the defaults and a log
// line, and is left as it is.
void loadFile(TemplateStore& store);
// Fills templates from the file as loadFile does; false, with nothing written, when there is
// no such file, or (problem set to the reason) when it is there but cannot be read.
bool readFile(TemplateStore& store, const char** problem = nullptr);
// Writes the 64 templates from offset 0 of the file; what lies beyond them stays.
void saveFile(const TemplateStore& store);
// Resets every template marked deleted, then tells the operator.
void pack(TemplateStore& store);
// Copies templates[i] into work; also the way to drop changes in work.
void select(TemplateStore& store, int i);
void storeCurrent(TemplateStore& store);
bool isWorkChanged(const TemplateStore& store);
bool isWorkDeleted(const TemplateStore& store);
void clearSlot(TemplateStore& store, int i);
// What the template screens open over: the parts to paint again when they redraw the whole
// screen, and how. repaintBackground paints them.
void setBackground(TemplateStore& store, uint16_t set, RepaintBehind repaint = nullptr);
void repaintBackground(const TemplateStore& store);

// A template that can be applied to a user: saved from the template editor and not deleted.
bool isChoosable(const ValidateTemplate& t);

// The name as the screens show it: at most 16 characters whatever the buffer holds, control
// bytes as blanks so that a name cannot change colours or clear the screen.
void TemplateNameText(const ValidateTemplate& t, char (&out)[sizeof ValidateTemplate::name]);
