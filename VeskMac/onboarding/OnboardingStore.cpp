#include "VeskMac/onboarding/OnboardingStore.h"

namespace vesk {

namespace {

constexpr const char* completeField = "complete";
constexpr const char* stepField = "step";
constexpr const char* firstVeskIDField = "firstVeskID";
constexpr const char* hasOwnVeskField = "hasOwnVesk";
constexpr const char* startedWithoutVesksField = "startedWithoutVesks";
constexpr const char* welcomeSeenField = "welcomeSeen";

QString escapedUserID(const QString& userID) {
    QString escaped;
    escaped.reserve(userID.size());
    for (const QChar c : userID) {
        if (c == u'%')
            escaped += QStringLiteral("%25");
        else if (c == u'/')
            escaped += QStringLiteral("%2F");
        else if (c == u'\\')
            escaped += QStringLiteral("%5C");
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

OnboardingStore::OnboardingStore(Preferences defaults) : m_defaults(std::move(defaults)) {}

QString OnboardingStore::key(const QString& userID, const char* field) {
    return QStringLiteral("onboarding.") + escapedUserID(userID) + u'.' + QString::fromLatin1(field);
}

OnboardingRecord OnboardingStore::record(const QString& userID) const {
    OnboardingRecord record;
    if (const auto step = m_defaults.string(key(userID, stepField)))
        record.step = fromRawValue<OnboardingStep>(*step);
    record.firstVeskID = m_defaults.string(key(userID, firstVeskIDField));
    record.hasOwnVesk = m_defaults.boolValue(key(userID, hasOwnVeskField));
    record.startedWithoutVesks = m_defaults.boolValue(key(userID, startedWithoutVesksField));
    return record;
}

void OnboardingStore::save(const OnboardingRecord& record, const QString& userID) const {
    if (record.step)
        m_defaults.setString(key(userID, stepField), rawValue(*record.step));
    else
        m_defaults.remove(key(userID, stepField));
    if (record.firstVeskID)
        m_defaults.setString(key(userID, firstVeskIDField), *record.firstVeskID);
    else
        m_defaults.remove(key(userID, firstVeskIDField));
    m_defaults.setBool(key(userID, hasOwnVeskField), record.hasOwnVesk);
    m_defaults.setBool(key(userID, startedWithoutVesksField), record.startedWithoutVesks);
}

void OnboardingStore::markComplete(const QString& userID) const {
    m_defaults.setBool(key(userID, completeField), true);
    m_defaults.remove(key(userID, stepField));
}

void OnboardingStore::reset(const QString& userID) const {
    for (const char* field : {completeField, stepField, firstVeskIDField, hasOwnVeskField,
                              startedWithoutVesksField, welcomeSeenField})
        m_defaults.remove(key(userID, field));
}

bool OnboardingStore::isComplete(const QString& userID) const {
    return m_defaults.boolValue(key(userID, completeField));
}

bool OnboardingStore::welcomeSeen(const QString& userID) const {
    return m_defaults.boolValue(key(userID, welcomeSeenField));
}

void OnboardingStore::setWelcomeSeen(const QString& userID) const {
    m_defaults.setBool(key(userID, welcomeSeenField), true);
}

} // namespace vesk
