#pragma once
// Where the code at an address was loaded from: the layers that load a module of their own on
// demand (the upload transport, the updater's unpacker) find it installed beside themselves.

#include <QString>

namespace vesk {

// The absolute folder of the library or program that holds the code at address; empty when the
// address is in none (memory of the heap or the stack).
QString moduleFolderOf(const void* address);

} // namespace vesk
