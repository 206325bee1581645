#pragma once
// Where an AnalyticsService hands events instead of its client (AnalyticsService::setSink):
// every track() reaches the sink exactly as the caller passed it, whatever the analytics
// switch says, and nothing goes to the analytics client.

#include <QString>
#include <QVariantMap>

#include <functional>

namespace vesk {

class AnalyticsSink {
public:
    virtual ~AnalyticsSink();
    virtual void track(const QString& eventName, const QVariantMap& properties) = 0;
    virtual void identify(const QString& /*userId*/, const QVariantMap& /*traits*/) {}
    virtual void setPersonProperties(const QVariantMap& /*properties*/) {}
    virtual void reset() {}
};

// Where a part of the program hands one event; its owner decides where events go.
using AnalyticsTrack = std::function<void(const QString& eventName, const QVariantMap& properties)>;

} // namespace vesk
