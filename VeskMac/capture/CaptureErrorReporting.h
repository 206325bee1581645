#pragma once
// Where the capture path sends the failures it reports (one log line and, unless the failure
// is an expected network condition, an error report). The application's reporter implements
// it; tests record.

#include "platform/foundation/Error.h"
#include "platform/sentry/SentryTypes.h"

#include <QMap>
#include <QString>

namespace vesk {

class CaptureErrorReporting {
public:
    virtual ~CaptureErrorReporting();
    virtual void report(const Error& error, const QString& area, SentryLevel level,
                        const QMap<QString, QString>& context) = 0;
};

} // namespace vesk
