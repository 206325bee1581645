/*
 * Gives the session interface its virtual destructor, defined once out of line.
 */
#include "VeskAPI/auth/AuthSessionStoring.h"

namespace vesk {

AuthSessionStoring::~AuthSessionStoring() = default;

} // namespace vesk
