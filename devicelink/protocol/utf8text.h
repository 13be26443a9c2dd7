#pragma once

#include <QString>

// UTF-8 text as the tools read it from files and databases: strict (a byte
// sequence that is not UTF-8 is refused, never replaced by U+FFFD), and a
// byte-order mark at the start of the data kept as a character (U+FEFF):
// callers remove a file's own mark, so one left is part of the text.
namespace Utf8Text {

// The offset of the first byte that does not begin a well-formed sequence,
// -1 when the data is UTF-8 throughout.
int firstInvalid(const char *data, int size);

// The text of data known to be UTF-8, a leading byte-order mark kept.
QString decodeValid(const char *data, int size);

// False, text untouched, when the data is not UTF-8.
bool decode(const char *data, int size, QString *text);

} // namespace Utf8Text
