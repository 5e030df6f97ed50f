/* The table of host services and the variable block that the host hands a module.
 * Plain C: the host and the modules are built separately and meet only here. */
#ifndef HOST_HOST_API_H
#define HOST_HOST_API_H

#include <stddef.h>
#include <stdint.h>

#include "user_record.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HOST_API_VERSION 3

/* Events a module can install a handler for. */
#define HOST_EVENT_SYSOP_KEY 6   /* handler(key): a key at the local console, 1 = consumed */
#define HOST_EVENT_TERMINATION 7 /* handler(0): the session ends, returns 1 (see "After a hang-up") */

/* HostInputField modes */
#define HOST_INPUT_TEXT 0
#define HOST_INPUT_DIGITS 3

/* HostShowTextFile result when no screen of that name exists */
#define HOST_TEXT_MISSING 2

/* After a hang-up.
 * When the caller's line goes (a lost line, the caller's time up, a kick, the node stopped)
 * while a module runs, the host never throws or jumps through the module's frames: the module
 * may be plain C built without unwind tables. Instead:
 *   1. The termination handler (event 7) of the module the call runs runs once, from inside
 *      the service call that found the line gone. (A resident module's, installed at its
 *      load, runs when the node ends; its sysop-key handler, if it is running, gets 2.)
 *   2. That call and every later one return at once: the key services (waitKeys, whatever
 *      keys it allows, getKey, keyPressed, localGetKey, localKeyPressed) HOST_HANGUP_KEY;
 *      inputField an empty buffer; askYesNo 0 (no); readUser, matchUsers and postMessage
 *      -1; showTextFile 0; output, writeUser, the message editor and texts, localRefresh do
 *      nothing (no record is written, no message posted). log, readConfigValue, fuzzyMatch,
 *      getMessageArea, userChanged, the handlers and moduleEnter/moduleLeave still work.
 *   3. The module leaves its loops and its entry (or the handler the host called) returns;
 *      only then does the host end the session and write the caller's record back: the live
 *      record in HostVars as the termination handler left it. What the module changes there
 *      later is dropped, since it was done on hang-up results (an Esc nobody typed), not on
 *      anybody's answers.
 * So a loop that waits for keys must also leave on HOST_HANGUP_KEY, even where Esc is not
 * one of its keys, and a long poll loop should end on it or on a failed readUser. A module
 * that goes on calling services for a million calls after the hang-up is taken as never
 * going to return: the host writes the caller's record back and ends the node's process. */
#define HOST_HANGUP_KEY 0x1B

/* The area record HostGetMessageArea fills: the name is a text from byte 2. */
#define HOST_AREA_RECORD_SIZE 300
#define HOST_AREA_NAME_OFFSET 2

#pragma pack(push, 1)

/* The host's configuration as a byte block; the modules read five fields at fixed offsets. */
typedef struct HostConfig {
  uint8_t reserved000[0x51];
  char sysopName[36]; /* 0x051 system operator's name */
  uint8_t reserved075[0xEF - 0x75];
  char userFileDir[80]; /* 0x0EF ends in a separator */
  uint8_t reserved13F[0x1BA - 0x13F];
  uint16_t dateFormat; /* 0x1BA 1 = day first, anything else month first */
  uint8_t reserved1BC[0x507 - 0x1BC];
  char systemDir[80]; /* 0x507 ends in a separator */
  uint8_t reserved557[0x56E - 0x557];
  char passwordMask; /* 0x56E shown in place of each password character */
  uint8_t reserved56F[0x600 - 0x56F];
} HostConfig;

#pragma pack(pop)

HOST_STATIC_ASSERT(sizeof(HostConfig) == 0x600, "HostConfig size");
HOST_STATIC_ASSERT(offsetof(HostConfig, sysopName) == 0x51, "sysopName");
HOST_STATIC_ASSERT(offsetof(HostConfig, userFileDir) == 0xEF, "userFileDir");
HOST_STATIC_ASSERT(offsetof(HostConfig, dateFormat) == 0x1BA, "dateFormat");
HOST_STATIC_ASSERT(offsetof(HostConfig, systemDir) == 0x507, "systemDir");
HOST_STATIC_ASSERT(offsetof(HostConfig, passwordMask) == 0x56E, "passwordMask");

/* Filled by the host before it calls a module's entry and kept current while the module runs. */
typedef struct HostVars {
  UserRecord user;          /* the caller's live record */
  PackedDate today;         /* year as year - 1900, like every stored date */
  int32_t userRecordNumber; /* the caller's record, from 0 */
  int32_t numUsers;         /* records in the user file when the module started */
  char answersDir[80];      /* questionnaire answers, ends in a separator */
  HostConfig config;
} HostVars;

typedef int (*HostHandler)(int arg);

typedef struct HostApi {
  uint32_t version;
  HostVars* vars;

  /* caller output; printText gets text the module has already formatted */
  void (*putString)(const char* text);
  void (*printText)(const char* text);
  void (*setColor)(int colourCode);
  void (*gotoXY)(int column, int row);
  void (*clearEol)(void);

  /* caller input */
  int (*waitKeys)(const char* allowed);
  int (*keyPressed)(void);
  int (*getKey)(void);
  void (*inputField)(char* buffer, int maxLength, int mode);
  int (*askYesNo)(int defaultYes);

  int (*showTextFile)(const char* baseName, const char* hotKeys);
  void (*log)(int level, const char* text);
  int (*readConfigValue)(const char* basePath, const char* key, char* dest, int maxChars);

  int (*readUser)(UserRecord* buffer, int recordNumber);
  void (*writeUser)(const UserRecord* buffer, int recordNumber);
  void (*userChanged)(void);
  int (*fuzzyMatch)(const char* text, const char* pattern, int rate);

  int (*getMessageArea)(int area, void* areaRecord);
  void (*messageEditor)(void);
  void (*messageTextStart)(const char* text);
  void (*messageTextAppend)(const char* text);
  int (*postMessage)(const char* from, const char* to, const char* subject, int area, int isPrivate);

  void (*installHandler)(int event, HostHandler handler);
  void (*removeHandler)(int event);
  void (*moduleEnter)(void);
  void (*moduleLeave)(void);

  /* The local console, for text windows the caller does not see. localVideo is its video
   * memory: localRows x localColumns cells of a character and an attribute byte, row by row.
   * Everything the caller is sent is written there too; what a module writes there is shown
   * locally only, after localRefresh. */
  uint8_t* localVideo;
  int32_t localColumns;
  int32_t localRows;
  int32_t localVideoMode; /* 3: colour text, 7: monochrome */
  void (*localRefresh)(void);
  int (*localGetKey)(void);     /* waits: ASCII, or scan code x 256 */
  int (*localKeyPressed)(void); /* the same, or 0 when no key is waiting */

  /* Since version 3. The record pass of a name search without a copy of each record: of
   * records first to first + count - 1, the first whose name (or alias, when withAlias is
   * nonzero) fuzzyMatch(field, pattern, rate) would match, compared where the host holds the
   * records; first + count when none does; -1 when a record cannot be read. Nothing is read
   * into the module: it reads the record found with readUser. */
  int (*matchUsers)(int first, int count, const char* pattern, int rate, int withAlias);
} HostApi;

/* Every module exports this; 0 = unload me, -1 = stay resident. */
typedef int (*ModuleMainFn)(const HostApi* api, int argc, char** argv);

#ifdef __cplusplus
}
#endif

#endif
