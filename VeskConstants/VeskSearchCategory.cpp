/*
 * Maps search categories to the raw text that links carry, and back. One table serves both
 * directions: an enumerator's ordinal indexes it, and the index of a matching text is cast back to
 * the enumerator.
 */
#include "VeskConstants/VeskSearchCategory.h"

#include <array>

namespace vesk {
namespace {

// The order must be kept equal to the enum's by hand: tvShow is ordinal 5 and "tv_show" stands at
// index 5.
constexpr std::array<const char*, 11> kRawValues{
    "restaurant", "recipe",  "place",   "product", "movie",   "tv_show",
    "book",       "podcast", "article", "event",   "workout",
};

} // namespace

QString rawValue(VeskSearchCategory category) {
    return QString::fromLatin1(kRawValues.at(static_cast<std::size_t>(category)));
}

// Matching is exact and case-sensitive, so "Movie" gives nothing.
template <> std::optional<VeskSearchCategory> fromRawValue<VeskSearchCategory>(const QString& raw) {
    for (std::size_t i = 0; i < kRawValues.size(); ++i) {
        if (raw == QLatin1StringView(kRawValues[i]))
            return static_cast<VeskSearchCategory>(i);
    }
    return std::nullopt;
}

namespace VeskSearchCategories {

const QList<VeskSearchCategory>& allCases() {
    static const QList<VeskSearchCategory> cases = [] {
        QList<VeskSearchCategory> result;
        for (std::size_t i = 0; i < kRawValues.size(); ++i)
            result.append(static_cast<VeskSearchCategory>(i));
        return result;
    }();
    return cases;
}

} // namespace VeskSearchCategories
} // namespace vesk
