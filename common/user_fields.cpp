/*
 * Fills the constant table that tells, per field index, where label and value stand on the screen,
 * how the value is treated and where its bytes lie in UserRecord. Callers index it with
 * EditorFieldIndex and reach the bytes by adding the row's offset to the record's address, so a
 * row is tied to its enumerator by position alone. Two helper macros turn a member's name into
 * offset and size.
 */
#include "common/user_fields.h"

#include <cstddef>

namespace {

using K = FieldKind;

// A field of the record by its member: where it lives and, for a text, its buffer's size.
#define AT(member) static_cast<uint16_t>(offsetof(UserRecord, member))
// Yields two initialisers, offset and size, where AT yields one; rows built with AT therefore
// write the size themselves as a 0 before the mask.
#define TEXT(member) AT(member), static_cast<uint16_t>(sizeof UserRecord::member)

}  // namespace

// A row added or moved needs its enumerator at the same place, or later fields read and write the
// wrong bytes. Settings and statistics rows share cells: Deleted and Time Used both sit at 56, 6,
// so the two pages cannot be shown together. AVATAR has mask 0 because toggleField cycles its mode
// bits instead of flipping one mask.
const EditorField kEditorFields[kFieldCount] = {
    {"User Name", 4, 2, 20, 2, 35, K::text, TEXT(name), 0},
    {"Password", 4, 3, 20, 3, 15, K::password, TEXT(password), 0},
    {"City", 4, 4, 20, 4, 25, K::text, TEXT(city), 0},
    {"Country", 4, 5, 20, 5, 25, K::text, TEXT(country), 0},
    {"Voice Tel", 4, 6, 20, 6, 12, K::text, TEXT(voicePhone), 0},
    {"Data/Fax", 4, 7, 20, 7, 12, K::text, TEXT(dataPhone), 0},
    {"Level", 4, 8, 20, 8, 5, K::unsigned16, AT(level), 0, 0},
    {"Flags", 4, 9, 20, 9, 32, K::flags, AT(flags), 0, 0},
    {"Log-Level", 4, 10, 20, 10, 12, K::logLevel, AT(logLevel), 0, 0},
    {"Alias", 4, 11, 20, 11, 35, K::text, TEXT(alias), 0},
    {"Netmail Credit", 4, 13, 20, 13, 5, K::unsigned16, AT(netmailCredit), 0, 0},
    {"Screenlength", 4, 14, 20, 14, 2, K::signed16, AT(screenLength), 0, 0},
    {"Expir. Date", 4, 16, 20, 16, 8, K::expiration, AT(expirationDate), 0, 0},
    {"Expir. Level", 4, 17, 20, 17, 5, K::unsigned16, AT(expirationLevel), 0, 0},
    {"Comment", 4, 19, 13, 19, 65, K::text, TEXT(comment), 0},
    {"Birth Day", 56, 2, 69, 2, 8, K::date, AT(birthDate), 0, 0},
    {"First Call", 56, 3, 69, 3, 8, K::date, AT(firstCallDate), 0, 0},
    {"Hidden", 56, 5, 69, 5, 6, K::attribute, AT(attributes), 0, USER_ATTR_HIDDEN},
    {"Deleted", 56, 6, 69, 6, 6, K::alert, AT(attributes), 0, USER_ATTR_DELETED},
    {"ANSI codes", 56, 7, 69, 7, 6, K::attribute, AT(attributes), 0, USER_ATTR_ANSI},
    {"AVATAR", 56, 8, 69, 8, 6, K::avatar, AT(attributes), 0, 0},
    {"More Prompt", 56, 9, 69, 9, 6, K::attribute, AT(attributes), 0, USER_ATTR_MORE_PROMPT},
    {"Clearscreen", 56, 10, 69, 10, 6, K::attribute, AT(attributes), 0, USER_ATTR_CLEAR_SCREEN},
    {"Stacking", 56, 11, 69, 11, 6, K::attribute, AT(attributes), 0, USER_ATTR_STACKING},
    {"No-IBM", 56, 12, 69, 12, 6, K::attribute, AT(attributes), 0, USER_ATTR_NO_IBM},
    {"Editor", 56, 13, 69, 13, 6, K::attribute, AT(attributes), 0, USER_ATTR_EDITOR},
    {"NoKill", 56, 14, 69, 14, 6, K::attribute, AT(attributes), 0, USER_ATTR_NO_KILL},
    {"Ignore DL", 56, 15, 69, 15, 6, K::attribute, AT(attributes), 0, USER_ATTR_IGNORE_DL},
    {"Attention", 56, 16, 69, 16, 6, K::attribute, AT(attributes), 0, USER_ATTR_ATTENTION},
    {"In Tops", 56, 17, 69, 17, 6, K::inverted, AT(attributes), 0, USER_ATTR_NOT_IN_TOPS},
    {"Time Used", 56, 6, 69, 6, 6, K::signed16, AT(minutesToday), 0, 0},
    {"DnLoads (Kb)", 56, 7, 69, 7, 6, K::unsigned16, AT(downloadKbToday), 0, 0},
    {"Times Called", 56, 10, 69, 10, 6, K::unsigned16, AT(timesCalled), 0, 0},
    {"# Msg Posted", 56, 11, 69, 11, 6, K::unsigned16, AT(messagesPosted), 0, 0},
    {"Online (min)", 56, 12, 69, 12, 6, K::minutes32, AT(minutesOnline), 0, 0},
    {"Dnloads (#)", 56, 13, 69, 13, 6, K::unsigned16, AT(downloads), 0, 0},
    {"DnLoads (Kb)", 56, 14, 69, 14, 6, K::unsigned16, AT(downloadKb), 0, 0},
    {"Uploads (#)", 56, 15, 69, 15, 6, K::unsigned16, AT(uploads), 0, 0},
    {"Uploads (Kb)", 56, 16, 69, 16, 6, K::unsigned16, AT(uploadKb), 0, 0},
};

#undef TEXT
#undef AT
