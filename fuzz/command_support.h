// Server commands played through one real exchange of the session, for the harnesses of the command
// handlers: the handlers run as they run for a server, and the client's answers are checked for the
// wire's structure.
#pragma once

#include <QByteArray>
#include <QStringList>

#include <cstddef>
#include <cstdint>

// The input is a list of messages, each ended by 0x01 (at most maxMessages are used). A message's first
// byte picks a command word of the table (modulo its size) and the rest is the parameter field as the
// server writes it ("p0" 0x03 "p1" 0x03 ..., or "*KQCOMP*" and Base64); a first byte 0xFF sends the rest
// as a whole server message (download lines, transport messages). The exchange opens with a control
// event and ends with "Ign". Every message the client writes must be an event, an answer or an upload
// line: an answer whose result cut it short or split it ends the run with abort().
// Answers the client's written bytes.
QByteArray KQFuzz_PlayCommands(const QStringList &words, const uint8_t *data, size_t size,
                               int maxMessages = 12);
