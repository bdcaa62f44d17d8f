// Base64 for file data on the wire (downloads and uploads): the standard alphabet with "=" padding
// and no line breaks, coded in bulk. Vector code where the processor has it, a table otherwise; the
// results are the same either way.
#pragma once

#include <QByteArrayView>

// Room the encoding of count bytes takes.
inline constexpr qsizetype KQFile_Base64Size(qsizetype count)
{
    return (count + 2) / 3 * 4;
}

// Encodes bytes into out (room for KQFile_Base64Size(bytes.size()) characters, no closing NUL) and
// answers the number of characters.
qsizetype KQFile_EncodeBase64(QByteArrayView bytes, char *out);

// The fast path for file data in plain form: a multiple of four characters of the standard alphabet,
// "=" only as the last one or two. Decodes into out (room for text.size() / 4 * 3 bytes) and answers
// the number of bytes, or -1 for any other text, which the strict decoder (KQFile_DecodeBase64Strict)
// then judges. What it takes decodes to the bytes the strict decoder gives.
qsizetype KQFile_DecodeBase64Plain(QByteArrayView text, char *out);

// Whether the vector code may run (where the processor has it); tests switch it off to check the
// table code on the same inputs. On by default.
void KQFile_Base64AllowVector(bool allow);
