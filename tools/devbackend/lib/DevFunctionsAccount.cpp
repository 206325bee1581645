// The signed-in user's account: who they are, their settings, their devices, and deleting it all.

#include "tools/devbackend/lib/DevBackendParts.h"

#include <QFile>

namespace vesk::devbackend {

// Reads and changes the record of the signed-in user, stores device tokens under that user and
// deletes the account. The queries combine the user record with the store's running tallies, so a
// profile needs no walk over the items. The setting mutations come from one local factory and
// differ only in path and field. Deletion removes media files before the records that name them,
// and afterwards the same identity is refused by userOf.
void DevBackend::Functions::registerAccount() {
    DevStore& store = m_store;
    addQuery(
        QStringLiteral("queries/getMe:getMe"), [this, &store](const ConvexValue&, const Identity& identity) {
            // The record can be used without a test because userOf throws unless it exists.
            const auto user = *store.get(kind::user, userOf(identity));
            // Translates between stored names and wire names, which mix two styles: createdAt goes
            // out as created_at, but preferSourceImage keeps its form. The client sees only the
            // names on the left.
            return value(QJsonObject{
                {QStringLiteral("id"), user.value(QStringLiteral("id"))},
                {QStringLiteral("created_at"), user.value(QStringLiteral("createdAt"))},
                {QStringLiteral("email"), user.value(QStringLiteral("email"))},
                {QStringLiteral("first_name"), user.value(QStringLiteral("firstName"))},
                {QStringLiteral("last_name"), user.value(QStringLiteral("lastName"))},
                {QStringLiteral("isAdmin"), false},
                {QStringLiteral("auto_event_reminders_enabled"),
                 user.value(QStringLiteral("autoEventReminders"))},
                {QStringLiteral("engagement_push_enabled"), user.value(QStringLiteral("engagementPush"))},
                {QStringLiteral("preferSourceImage"), user.value(QStringLiteral("preferSourceImage"))}});
        });
    addQuery(QStringLiteral("queries/getUserProfile:getUserProfile"),
             [this, &store](const ConvexValue&, const Identity& identity) {
                 const QString owner = userOf(identity);
                 QJsonObject byKind;
                 QJsonObject byProvider;
                 double count = 0;
                 // The total is summed from the same tally as the breakdown, so remmet_count
                 // equals the sum of remmet_count_by_kind. Counts become doubles because that is
                 // how JSON numbers are held.
                 for (const auto& [k, n] : store.tally(kind::item, owner, QLatin1StringView("kind"))) {
                     byKind.insert(k, double(n));
                     count += double(n);
                 }
                 for (const auto& [p, n] :
                      store.tally(kind::item, owner, QLatin1StringView("contentProvider"))) {
                     // An empty provider name is left out, so the provider counts can add up to
                     // less than remmet_count. Items get a provider only when processing finds
                     // one.
                     if (!p.isEmpty()) {
                         byProvider.insert(p, double(n));
                     }
                 }
                 return value(QJsonObject{{QStringLiteral("remmet_count"), count},
                                          {QStringLiteral("public_remmet_count"), 0},
                                          {QStringLiteral("remmet_count_by_kind"), byKind},
                                          {QStringLiteral("remmet_count_by_provider"), byProvider}});
             });
    // Makes one mutation that stores a boolean in one field. The field name is captured by value
    // because the handler outlives this call.
    const auto setting = [this, &store](const QString& path, const QString& field) {
        addMutation(path, [this, &store, field](const ConvexValue& args, const Identity& identity) {
            // The argument is read before the user is checked, so a mistyped value is reported as
            // such even when nobody is signed in.
            const bool enabled = Args(args).boolean("enabled");
            const QString id = userOf(identity);
            // The whole record is read, changed in one field and written back, which keeps the
            // other settings and the name and email as they were.
            auto user = *store.get(kind::user, id);
            user.insert(field, enabled);
            store.put(kind::user, id, id, user);
            return ok();
        });
    };
    // The field names given here must match the ones ensureLocalUser writes and getMe reads; a
    // misspelt one would be stored without an error and never show up in the client.
    setting(QStringLiteral("mutations/updateAutoEventRemindersSetting:updateAutoEventRemindersSetting"),
            QStringLiteral("autoEventReminders"));
    setting(QStringLiteral("mutations/updateEngagementPushSetting:updateEngagementPushSetting"),
            QStringLiteral("engagementPush"));
    setting(QStringLiteral("mutations/updateSourceImagePreference:updateSourceImagePreference"),
            QStringLiteral("preferSourceImage"));
    addMutation(QStringLiteral("mutations/registerDeviceToken:registerDeviceToken"),
                [this, &store](const ConvexValue& args, const Identity& identity) {
                    const Args a(args);
                    const QString token = a.str("token");
                    QJsonObject record{{QStringLiteral("environment"), a.str("environment")},
                                       {QStringLiteral("hasActionButton"), a.boolean("hasActionButton")},
                                       {QStringLiteral("timezone"), a.str("timezone")},
                                       {QStringLiteral("updatedAt"), nowMs()}};
                    // The platform and the catalog version are optional: when not sent, the field
                    // is left out of the record, not stored as null.
                    if (const auto platform = a.optStr("platform")) {
                        record.insert(QStringLiteral("platform"), *platform);
                    }
                    if (a.has("pushCatalogVersion")) {
                        record.insert(QStringLiteral("pushCatalogVersion"), a.number("pushCatalogVersion"));
                    }
                    // Kept under its hash: the token itself is a secret of the device.
                    store.put(kind::pushToken, DevTokens::hashOf(token), userOf(identity), record);
                    return ok();
                });
    addMutation(QStringLiteral("mutations/deleteAccount:deleteAccount"),
                [this, &store](const ConvexValue& args, const Identity& identity) {
                    const QString confirmation = Args(args).str("confirmationText");
                    // Spaces around the word and its case do not matter: " delete " is accepted,
                    // "DELETE ME" is not. A mismatch ends the call before anything is touched.
                    if (confirmation.trimmed().compare(QStringLiteral("DELETE"), Qt::CaseInsensitive) != 0) {
                        throw failure(400, QStringLiteral("Confirmation text mismatch"),
                                      QStringLiteral("Type DELETE to confirm."));
                    }
                    const QString id = userOf(identity);
                    // The files go first because only the media records say which files belong to
                    // this user; once those are removed, the files could no longer be found.
                    for (const QJsonObject& media : store.all(kind::media, id)) {
                        // The result is ignored on purpose of the loop: a media record whose file
                        // is not there must not stop the rest of the deletion.
                        QFile::remove(mediaFilePath(store, media.value(QStringLiteral("id")).toString()));
                    }
                    // The user record is stored with itself as owner, so it is among the records
                    // owned by this id.
                    store.removeOwnedBy(id);
                    return ok();
                });
}

} // namespace vesk::devbackend
