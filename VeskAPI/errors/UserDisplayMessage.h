#pragma once
// The one sentence shown for a failure: the backend's payload first, then interrupted calls,
// other realtime client failures, common network failures, the error's own sentence or
// description, and finally "Something went wrong. Please try again.".

#include <QString>

#include <exception>

namespace vesk {

class Error;

QString userDisplayMessage(const Error& error);
QString userDisplayMessage(const std::exception_ptr& error);

} // namespace vesk
