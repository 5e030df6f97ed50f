/* The keys the host hands a module, named once for the host and every module: plain keys as
 * their character, extended keys of the PC keyboard as the BIOS gives them (scan code x 256).
 * A caller's cursor keys arrive as the keypad digits 8 2 4 6 7 1 9 3; the extended codes
 * come from the local console. */
#ifndef HOST_KEY_CODES_H
#define HOST_KEY_CODES_H

enum HostKey {
  HOST_KEY_BACKSPACE = 0x08,
  HOST_KEY_TAB = 0x09,
  HOST_KEY_ENTER = 0x0D,
  HOST_KEY_ESCAPE = 0x1B,
  HOST_KEY_DELETE = 0x7F, /* what a terminal's backspace often sends */

  HOST_KEY_ALT_E = 0x1200,
  HOST_KEY_ALT_S = 0x1F00,
  HOST_KEY_ALT_J = 0x2400,
  HOST_KEY_ALT_L = 0x2600,
  HOST_KEY_ALT_C = 0x2E00,
  HOST_KEY_ALT_V = 0x2F00,
  HOST_KEY_F1 = 0x3B00,
  HOST_KEY_F10 = 0x4400,
  HOST_KEY_HOME = 0x4700,
  HOST_KEY_UP = 0x4800,
  HOST_KEY_PAGE_UP = 0x4900,
  HOST_KEY_LEFT = 0x4B00,
  HOST_KEY_RIGHT = 0x4D00,
  HOST_KEY_END = 0x4F00,
  HOST_KEY_DOWN = 0x5000,
  HOST_KEY_PAGE_DOWN = 0x5100,
  HOST_KEY_DEL = 0x5300
};

#endif
