// The upcoming-event timeline: this backend finds no events, so it is always empty.

#include "tools/devbackend/lib/DevBackendParts.h"

namespace vesk::devbackend {

void DevBackend::Functions::registerUpcoming() {
    addQuery(QStringLiteral("queries/listUpcomingEventTimeline:listUpcomingEventTimeline"),
             [this](const ConvexValue& args, const Identity& identity) {
                 // The answer is the same for everyone, so the returned id is dropped.
                 userOf(identity);
                 // The paging arguments are still read and the empty array still goes through
                 // pageOf, so the reply is built as a page and not as a bare array.
                 return value(pageOf(QJsonArray(), Args(args).page()));
             });
    addQuery(QStringLiteral("queries/listUpcomingRemmets:listUpcomingRemmets"),
             [this](const ConvexValue& args, const Identity& identity) {
                 userOf(identity);
                 return value(pageOf(QJsonArray(), Args(args).page()));
             });
    addQuery(QStringLiteral("queries/countUpcomingRemmets:countUpcomingRemmets"),
             [this](const ConvexValue& args, const Identity& identity) {
                 userOf(identity);
                 const Args a(args);
                 // daysAhead is optional, so it is read only when present. Its value is dropped,
                 // because the count is 0 for whatever span is asked.
                 if (a.has("daysAhead")) {
                     a.number("daysAhead");
                 }
                 return value(QJsonObject{{QStringLiteral("count"), 0}});
             });
}

} // namespace vesk::devbackend
