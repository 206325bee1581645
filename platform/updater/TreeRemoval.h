#pragma once
// Removes what an install wrote, however deep it goes. Each folder is opened from its parent by
// descriptor, so no path grows past PATH_MAX, however long the names or deep the nesting; a
// symbolic link is removed, never followed; nothing on another file system (a mount inside the
// tree) is entered. Blocking: run it on a worker.

#include <QString>

namespace vesk {

// Removes the file, link or folder at path and everything under it. True when nothing is left
// at path (also when there was nothing); false when something could not be removed, and what
// could be stays removed.
bool removeTree(const QString& path);

} // namespace vesk
