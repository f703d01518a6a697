#pragma once
// One entry of a stored folder: whether a name from outside may become one, and removing one
// whatever it is.
#include <QString>

class FolderEntries
{
public:
    // A name that may become an entry of a folder: no folders, no drive, no control characters,
    // not "." or "..", not empty.
    static bool isBareName(const QString& name);
    // Removes a file, a link (never what it points to) or a folder with its content; true when
    // nothing is left at path.
    static bool remove(const QString& path);
};
