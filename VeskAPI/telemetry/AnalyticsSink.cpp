#include "VeskAPI/telemetry/AnalyticsSink.h"

#include <atomic>

namespace vesk {

namespace {
std::atomic<AnalyticsSink*> installedSink{nullptr};
}

AnalyticsSink::~AnalyticsSink() = default;

AnalyticsSink* setAnalyticsSinkForTesting(AnalyticsSink* sink) {
    return installedSink.exchange(sink);
}

AnalyticsSink* analyticsSinkForTesting() {
    return installedSink.load();
}

} // namespace vesk
