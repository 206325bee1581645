/*
 * Converts the prompt sources to and from text through one table, using each enumerator's number
 * as the index.
 */
#include "VeskConstants/PushPermissionPromptSource.h"

#include <array>

namespace vesk {
namespace {

// The order must follow the enumerators. The pending source is stored as this text, so changing an
// entry makes a value stored earlier unreadable.
constexpr std::array<const char*, 5> kRawValues{
    "onboarding_first_vesk",   "app_create",      "share_extension_create",
    "action_extension_create", "shortcut_create",
};

} // namespace

// at() throws std::out_of_range for a number past the table.
QString rawValue(PushPermissionPromptSource source) {
    return QString::fromLatin1(kRawValues.at(static_cast<std::size_t>(source)));
}

// The match is exact, including case; unknown text gives nothing.
template <>
std::optional<PushPermissionPromptSource> fromRawValue<PushPermissionPromptSource>(const QString& raw) {
    for (std::size_t i = 0; i < kRawValues.size(); ++i) {
        if (raw == QLatin1StringView(kRawValues[i]))
            return static_cast<PushPermissionPromptSource>(i);
    }
    return std::nullopt;
}

namespace PushPermissionPromptSources {

// Built once, on the first call, in enumerator order.
const QList<PushPermissionPromptSource>& allCases() {
    static const QList<PushPermissionPromptSource> cases = [] {
        QList<PushPermissionPromptSource> result;
        for (std::size_t i = 0; i < kRawValues.size(); ++i)
            result.append(static_cast<PushPermissionPromptSource>(i));
        return result;
    }();
    return cases;
}

} // namespace PushPermissionPromptSources
} // namespace vesk
