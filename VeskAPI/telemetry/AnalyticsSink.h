#pragma once
// Where AnalyticsService hands events while a test observes them (see
// tests/support/RecordingAnalytics.h). While a sink is installed, every track() reaches it
// exactly as the caller passed it, whatever the analytics switch says, and nothing goes to
// the analytics client.

#include <QString>
#include <QVariantMap>

namespace vesk {

class AnalyticsSink {
public:
    virtual ~AnalyticsSink();
    virtual void track(const QString& eventName, const QVariantMap& properties) = 0;
    virtual void identify(const QString& /*userId*/, const QVariantMap& /*traits*/) {}
    virtual void setPersonProperties(const QVariantMap& /*properties*/) {}
    virtual void reset() {}
};

// Installs sink (nullptr removes it); returns the one it replaced. Not owned.
AnalyticsSink* setAnalyticsSinkForTesting(AnalyticsSink* sink);
AnalyticsSink* analyticsSinkForTesting();

} // namespace vesk
