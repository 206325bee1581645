/*
 * Gives the sink interface's virtual destructor its out-of-line definition.
 */
#include "VeskAPI/telemetry/AnalyticsSink.h"

namespace vesk {

AnalyticsSink::~AnalyticsSink() = default;

} // namespace vesk
