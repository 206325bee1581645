#pragma once
// The table helpers live in platform/foundation/RawValue.h; these names stay while code in
// other folders still spell them models::rawFromTable and models::enumFromTable.

#include "platform/foundation/RawValue.h"

namespace vesk::models {

using vesk::enumFromTable;
using vesk::rawFromTable;

} // namespace vesk::models
