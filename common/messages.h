// Messages the modules leave for users: the tear line that closes each of them, posting from
// the system operator into the configured area, and a message made from a prepared text file.
#pragma once

#include <cstdio>

// The host's message editor leaves this file behind exactly when a text was saved.
inline constexpr char kMessageTextFile[] = "MsgTmp";

// Appends "\n\r--- KALDERUS Version ...\n\r" to the text being composed.
void AppendTearLine();
// Posts the text composed last from the system operator into SysopMessageArea; the message
// number, or -1 when the host could not post it. isPrivate: 1 private, 0 public.
int PostComposedMessage(const char* toName, const char* subject, int isPrivate);
// The most of a text file made into one message: a welcome text is a few kilobytes, and a
// file of hundreds of megabytes must not keep a node busy for minutes.
inline constexpr unsigned long kMaxMessageTextFile = 64UL * 1024;

// A greeting with the first word of toName, then the file's lines in pieces of at most 199
// characters, each followed by a carriage return, then the tear line; posted privately. The
// caller opens and closes file. NUL bytes in the file are left out; nothing past
// kMaxMessageTextFile bytes is read.
int PostTextFileMessage(std::FILE* file, const char* toName, const char* subject);
// After HostMessageEditor: true when the operator saved a text (MsgTmp is a normal file in
// the current directory).
bool MessageTextSaved();
