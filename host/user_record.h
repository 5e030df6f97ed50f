/* The host's user record: 978 bytes, little-endian, fields back to back.
 * Plain C so that the host's variable block (host_api.h) can hold one. */
#ifndef HOST_USER_RECORD_H
#define HOST_USER_RECORD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define HOST_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define HOST_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

#pragma pack(push, 1)

/* day 1..31, month 1..12, year - 1900; all zero means no date */
typedef struct PackedDate {
  uint8_t day;
  uint8_t month;
  uint8_t year;
} PackedDate;

typedef struct PackedTime {
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
} PackedTime;

typedef struct UserRecord {
  char name[36];             /* 0x000 user name, up to 35 characters */
  char password[16];         /* 0x024 password as the host keeps it */
  uint16_t level;            /* 0x034 access level */
  char country[26];          /* 0x036 */
  PackedDate birthDate;      /* 0x050 */
  char voicePhone[13];       /* 0x053 */
  uint16_t timesCalled;      /* 0x060 */
  int16_t minutesToday;      /* 0x062 minutes used today */
  uint16_t downloads;        /* 0x064 files downloaded, all calls */
  uint16_t downloadKb;       /* 0x066 kilobytes downloaded, all calls */
  uint16_t uploads;          /* 0x068 */
  uint16_t uploadKb;         /* 0x06A */
  uint16_t messagesPosted;   /* 0x06C */
  PackedDate lastCallDate;   /* 0x06E */
  PackedTime lastCallTime;   /* 0x071 */
  uint32_t flags;            /* 0x074 flag k (A=1 .. 6=32) is bit 32-k */
  uint8_t reserved078[25];   /* 0x078 host's own, carried unchanged */
  int16_t screenLength;      /* 0x091 */
  uint32_t attributes;       /* 0x093 USER_ATTR_* bits */
  uint16_t logLevel;         /* 0x097 0 friend .. 3 dangerous */
  uint8_t reserved099[400];  /* 0x099 host's own */
  uint32_t minutesOnline;    /* 0x229 all calls */
  PackedDate expirationDate; /* 0x22D all zero = never expires */
  uint16_t expirationLevel;  /* 0x230 level given when the account expires */
  char dataPhone[13];        /* 0x232 */
  char alias[36];            /* 0x23F */
  char city[26];             /* 0x263 */
  PackedDate firstCallDate;  /* 0x27D */
  uint16_t downloadKbToday;  /* 0x280 */
  uint16_t netmailCredit;    /* 0x282 */
  uint8_t reserved284[6];    /* 0x284 host's own */
  char comment[66];          /* 0x28A up to 65 characters */
  uint8_t reserved2CC[262];  /* 0x2CC host's own, to the end of the record */
} UserRecord;

#pragma pack(pop)

/* attributes */
#define USER_ATTR_DELETED 0x0001u
#define USER_ATTR_ANSI 0x0002u
#define USER_ATTR_MORE_PROMPT 0x0004u
#define USER_ATTR_CLEAR_SCREEN 0x0008u
#define USER_ATTR_STACKING 0x0010u
#define USER_ATTR_NO_IBM 0x0020u
#define USER_ATTR_EDITOR 0x0040u
#define USER_ATTR_NO_KILL 0x0080u
#define USER_ATTR_IGNORE_DL 0x0100u
#define USER_ATTR_ATTENTION 0x0200u
#define USER_ATTR_NOT_IN_TOPS 0x0400u
#define USER_ATTR_HIDDEN 0x0800u
#define USER_ATTR_AVATAR_MODE 0x6000u
#define USER_AVATAR_NONE 0x0000u
#define USER_AVATAR_AVT0 0x2000u
#define USER_AVATAR_AVT0PLUS 0x6000u
#define USER_AVATAR_UNKNOWN 0x4000u /* never written by the modules */
/* a terminal that can show a full-screen editor: ANSI or any AVATAR bit */
#define USER_ATTR_FULL_SCREEN 0x6002u

#define USER_RECORD_SIZE 978

HOST_STATIC_ASSERT(sizeof(PackedDate) == 3, "PackedDate");
HOST_STATIC_ASSERT(sizeof(PackedTime) == 3, "PackedTime");
HOST_STATIC_ASSERT(sizeof(UserRecord) == USER_RECORD_SIZE, "UserRecord size");
HOST_STATIC_ASSERT(offsetof(UserRecord, name) == 0x000, "name");
HOST_STATIC_ASSERT(offsetof(UserRecord, password) == 0x024, "password");
HOST_STATIC_ASSERT(offsetof(UserRecord, level) == 0x034, "level");
HOST_STATIC_ASSERT(offsetof(UserRecord, country) == 0x036, "country");
HOST_STATIC_ASSERT(offsetof(UserRecord, birthDate) == 0x050, "birthDate");
HOST_STATIC_ASSERT(offsetof(UserRecord, voicePhone) == 0x053, "voicePhone");
HOST_STATIC_ASSERT(offsetof(UserRecord, timesCalled) == 0x060, "timesCalled");
HOST_STATIC_ASSERT(offsetof(UserRecord, minutesToday) == 0x062, "minutesToday");
HOST_STATIC_ASSERT(offsetof(UserRecord, downloads) == 0x064, "downloads");
HOST_STATIC_ASSERT(offsetof(UserRecord, downloadKb) == 0x066, "downloadKb");
HOST_STATIC_ASSERT(offsetof(UserRecord, uploads) == 0x068, "uploads");
HOST_STATIC_ASSERT(offsetof(UserRecord, uploadKb) == 0x06A, "uploadKb");
HOST_STATIC_ASSERT(offsetof(UserRecord, messagesPosted) == 0x06C, "messagesPosted");
HOST_STATIC_ASSERT(offsetof(UserRecord, lastCallDate) == 0x06E, "lastCallDate");
HOST_STATIC_ASSERT(offsetof(UserRecord, lastCallTime) == 0x071, "lastCallTime");
HOST_STATIC_ASSERT(offsetof(UserRecord, flags) == 0x074, "flags");
HOST_STATIC_ASSERT(offsetof(UserRecord, screenLength) == 0x091, "screenLength");
HOST_STATIC_ASSERT(offsetof(UserRecord, attributes) == 0x093, "attributes");
HOST_STATIC_ASSERT(offsetof(UserRecord, logLevel) == 0x097, "logLevel");
HOST_STATIC_ASSERT(offsetof(UserRecord, minutesOnline) == 0x229, "minutesOnline");
HOST_STATIC_ASSERT(offsetof(UserRecord, expirationDate) == 0x22D, "expirationDate");
HOST_STATIC_ASSERT(offsetof(UserRecord, expirationLevel) == 0x230, "expirationLevel");
HOST_STATIC_ASSERT(offsetof(UserRecord, dataPhone) == 0x232, "dataPhone");
HOST_STATIC_ASSERT(offsetof(UserRecord, alias) == 0x23F, "alias");
HOST_STATIC_ASSERT(offsetof(UserRecord, city) == 0x263, "city");
HOST_STATIC_ASSERT(offsetof(UserRecord, firstCallDate) == 0x27D, "firstCallDate");
HOST_STATIC_ASSERT(offsetof(UserRecord, downloadKbToday) == 0x280, "downloadKbToday");
HOST_STATIC_ASSERT(offsetof(UserRecord, netmailCredit) == 0x282, "netmailCredit");
HOST_STATIC_ASSERT(offsetof(UserRecord, comment) == 0x28A, "comment");
HOST_STATIC_ASSERT(offsetof(UserRecord, reserved2CC) == 0x2CC, "tail");

#endif
