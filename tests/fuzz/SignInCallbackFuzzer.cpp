// The browser sign-in's callback URL: any text is the attempt's code, or one of the two errors
// the check documents.
#include "VeskMac/signin/CallbackHandoff.h"
#include "VeskMac/signin/MacAuthError.h"
#include "VeskMac/signin/WebSignIn.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vesk;
    static const WebSignInRequest request{WebSignInProvider::apple,
                                          QStringLiteral("v3rifier-v3rifier-v3rifier-v3rifier-v3rifie"),
                                          QStringLiteral("St4te_St4te-St4te_St4te-St4te_St"),
                                          *Url::parse(QStringLiteral("https://vesk.example/auth/desktop"))};
    const QString text = fuzz::text(data, size);
    (void)CallbackHandoff::callbackArgument(text.split(QLatin1Char('\n')));
    try {
        const QString code = WebSignIn::authorizationCode(text, request);
        if (code.isEmpty())
            std::abort(); // an empty code is refused, never handed on
    } catch (const WebSignInError&) {
    } catch (const MacAuthError&) {
    }
    return 0;
}
