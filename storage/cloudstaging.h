#pragma once
// Builds the cloud-sync archive of a stored object: its folder (recursively, entries prefixed with
// a folder name) and its data file, in a zip created anew.
#include <QString>

namespace CloudStaging {

// Writes zipPath anew with every regular file below sourceDir (when it exists; symbolic links are
// not followed, the archive itself is left out) under entryPrefix + "/" + its relative path, then
// sourceFile (when it exists) under its own file name. False when the archive could not be written.
bool writeArchive(const QString& zipPath, const QString& sourceDir, const QString& entryPrefix,
                  const QString& sourceFile);

} // namespace CloudStaging
