#pragma once

#include "EntryRanges.h"
#include "PackageEntries.h"
#include "PackageManifest.h"

#include <QString>

#include <vector>

// Reads one entry of a package by the manifest's word alone: its local header at the entry's offset,
// then its compressed data, inflated and handed to `take` in pieces of at most `buffer`'s size (for a
// whole zip file on disk, and for the byte ranges a setup fetches from the server alike). The local
// header must agree with the manifest (signature, method, where the data begins); no more than the
// entry's size ever arrives, and the size, CRC-32 and SHA-256 are compared at the end. Stored and
// deflated entries only. Returns an empty string, or why the entry does not match the manifest; the
// pieces handed on before a refusal must then be thrown away.
QString ReadManifestEntry(const ManifestEntry& entry, const PackageReadFn& read, std::vector<char>& buffer,
                          const EntrySink& take);
