#pragma once
// What the sign-in window's buttons ask for: the sign-in flow fills it in, the view calls it.
// Apart from the view, so the flow and the window's presenter need none of its widgets.

#include "VeskMac/signin/AppleSignIn.h"

#include <exception>
#include <functional>

namespace vesk {

struct SignInActions {
    std::function<void(const AppleSignInCredential&)> apple = [](const AppleSignInCredential&) {};
    std::function<void()> google = [] {};
    std::function<void()> appleOnTheWeb = [] {};
    std::function<void(std::exception_ptr)> appleFailed = [](std::exception_ptr) {};
};

} // namespace vesk
