#pragma once

struct sqlite3;

// Name of the collation that compares texts with Qt's case folding (every script, not only ASCII).
inline constexpr const char* FoldCollation = "ZFOLD";

// Registers on one connection: the collation ZFOLD and the functions
// decode_digits(value, field, rowid), decode_digits_or_null(value) and encode_digits(value) (the digit-group
// form of the server). The functions can only be used by our own statements, never from a loaded file's
// schema. Returns an SQLite result code.
int RegisterTableFunctions(sqlite3* db);
