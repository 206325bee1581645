/*
 * Declares the prompt sources and their conversion to and from stored text.
 */
#pragma once
// Where a push-permission prompt was requested.

#include "platform/foundation/RawValue.h"

#include <QList>
#include <QString>

namespace vesk {

// The numbers count up from 0 and index the text table, so inserting or moving an enumerator needs
// the same change there.
enum class PushPermissionPromptSource {
    onboardingFirstVesk,
    appCreate,
    shareExtensionCreate,
    actionExtensionCreate,
    shortcutCreate,
};

QString rawValue(PushPermissionPromptSource source);
template <>
std::optional<PushPermissionPromptSource> fromRawValue<PushPermissionPromptSource>(const QString& raw);

namespace PushPermissionPromptSources {
const QList<PushPermissionPromptSource>& allCases();
} // namespace PushPermissionPromptSources

} // namespace vesk
