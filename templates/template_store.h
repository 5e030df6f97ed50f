// The validate templates: the 39-byte record of KALDERUS.TPL and the in-memory holder of the
// file's 64 records with the working copy that the template editor and validation go through.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct ValidateTemplate {
  uint8_t inUse;             // 0x00 1 once saved from the template editor
  char name[17];             // 0x01 up to 16 characters and the terminator
  uint16_t level;            // 0x12 0 = the user's level stays
  uint16_t logLevel;         // 0x14 0..3, always applied
  uint32_t flagsOn;          // 0x16 flags validation sets; letter A is bit 31
  uint32_t flagsOff;         // 0x1A flags validation clears, after flagsOn
  uint16_t expirationLevel;  // 0x1E 0 = the user's expiration level stays
  uint8_t subscribe;         // 0x20 months, 0 = no expiration
  uint32_t attributes;       // 0x21 kTemplate* bits; unaligned on purpose
  uint16_t netmailCredit;    // 0x25 0 = the user's credit stays
};
#pragma pack(pop)

static_assert(sizeof(ValidateTemplate) == 39);
static_assert(offsetof(ValidateTemplate, inUse) == 0);
static_assert(offsetof(ValidateTemplate, name) == 1);
static_assert(offsetof(ValidateTemplate, level) == 18);
static_assert(offsetof(ValidateTemplate, logLevel) == 20);
static_assert(offsetof(ValidateTemplate, flagsOn) == 22);
static_assert(offsetof(ValidateTemplate, flagsOff) == 26);
static_assert(offsetof(ValidateTemplate, expirationLevel) == 30);
static_assert(offsetof(ValidateTemplate, subscribe) == 32);
static_assert(offsetof(ValidateTemplate, attributes) == 33);
static_assert(offsetof(ValidateTemplate, netmailCredit) == 37);

// attributes: the template's own deleted mark, and the user attribute bits a template gives.
constexpr uint32_t kTemplateDeleted = 0x0001;
constexpr uint32_t kTemplateNoKill = 0x0080;
constexpr uint32_t kTemplateIgnoreDl = 0x0100;
constexpr uint32_t kTemplateAttention = 0x0200;
constexpr uint32_t kTemplateNotInTops = 0x0400;
constexpr uint32_t kTemplateHidden = 0x0800;

constexpr int kTemplateCount = 64;
constexpr int kTemplateFileSize = kTemplateCount * static_cast<int>(sizeof(ValidateTemplate));
static_assert(kTemplateFileSize == 2496);

// All zero but the name "Not Defined Yet!", whose terminator is the last byte of the buffer.
ValidateTemplate DefaultTemplate();

struct TemplateStore {
  ValidateTemplate templates[kTemplateCount]{};  // the file's records in file order
  ValidateTemplate work{};                       // the one copy the editor changes
  int16_t currentIndex = -1;                     // the template in work; -1 none
  int16_t shownIndex = -1;                       // the template the template editor shows; -1 none
  uint16_t backgroundSet = 0;                    // the user editor's RedrawSet behind the template screens
};

// Module-wide: the one store.
extern TemplateStore gTemplateStore;

// "<system directory>KALDERUS.TPL" into buffer.
void TemplateFilePath(char* buffer, size_t size);
// Fills templates from the file; creates the file with 64 default templates when it is missing.
void loadFile(TemplateStore& store);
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
void setBackground(TemplateStore& store, uint16_t set);

// The name as the screens show it: at most 16 characters whatever the buffer holds, control
// bytes as blanks so that a name cannot change colours or clear the screen.
void TemplateNameText(const ValidateTemplate& t, char (&out)[sizeof ValidateTemplate::name]);
