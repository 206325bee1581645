// Getting started: the home checklist and what the user said they save screenshots of.

#include "tools/devbackend/lib/DevBackendParts.h"

namespace vesk::devbackend {

// The completion time and the screenshot intents are both fields of the user's row. The mutations
// read the row, change their own field and put the whole row back, so the other fields survive.
// Dereferencing the result of store.get relies on userOf giving the id of a stored user.
void DevBackend::Functions::registerOnboarding() {
    DevStore& store = m_store;
    // The getting-started checklist, worked out from what the user has: the steps the client
    // supports, in its order; the first one not done is the current one.
    addQuery(QStringLiteral("queries/getHomeProgressionState:getHomeProgressionState"),
             [this, &store](const ConvexValue& args, const Identity& identity) {
                 const QString owner = userOf(identity);
                 const QStringList supported = Args(args).strings("supported_home_progression_steps");
                 const qint64 items = liveItemCount(owner);
                 const qint64 lists = store.count(kind::list, owner);
                 // No step has a stored state; it follows from the two counts at each call.
                 // first_vesk and share_to_vesk share one test, so the first item completes both.
                 const auto done = [&](const QString& step) {
                     if (step == u"first_vesk" || step == u"share_to_vesk")
                         return items >= 1;
                     if (step == u"save_five_vesks")
                         return items >= 5;
                     if (step == u"create_first_list")
                         return lists >= 1;
                     return false;
                 };
                 QJsonArray steps;
                 std::optional<QString> active;
                 for (const QString& step : supported) {
                     // Names that `done` doesn't know are dropped. Let through, such a step would
                     // never be done, would become the current one and would keep the checklist
                     // from completing. A new step has to be added both here and in `done`.
                     if (step != u"first_vesk" && step != u"share_to_vesk" && step != u"save_five_vesks" &&
                         step != u"create_first_list")
                         continue;
                     QJsonObject entry{{QStringLiteral("step"), step}};
                     // With three items, no lists and the steps first_vesk, save_five_vesks and
                     // create_first_list, the statuses are complete, current and upcoming. A done
                     // step is complete even when it comes after the current one.
                     if (done(step)) {
                         entry.insert(QStringLiteral("status"), QStringLiteral("complete"));
                     } else if (!active) {
                         entry.insert(QStringLiteral("status"), QStringLiteral("current"));
                         active = step;
                     } else {
                         entry.insert(QStringLiteral("status"), QStringLiteral("upcoming"));
                     }
                     // The count is capped so that the label doesn't run past its goal: three
                     // items give "3 of 5" and eight give "5 of 5".
                     if (step == u"save_five_vesks")
                         entry.insert(QStringLiteral("counter_label"),
                                      QStringLiteral("%1 of 5").arg(std::min<qint64>(items, 5)));
                     steps.append(entry);
                 }
                 // The checklist is complete when no step became active. That also holds when the
                 // client names no step known here: `steps` is then empty and is_complete is true.
                 QJsonObject state{{QStringLiteral("is_hidden"), false},
                                   {QStringLiteral("is_complete"), !active.has_value()},
                                   {QStringLiteral("total_vesk_count"), double(items)},
                                   {QStringLiteral("has_external_save"), items >= 1},
                                   {QStringLiteral("steps"), steps}};
                 if (active)
                     state.insert(QStringLiteral("active_step"), *active);
                 // This time is set by markHomeProgressComplete and not by the steps, so
                 // is_complete can be true while completed_at is still absent.
                 const QJsonValue completedAt =
                     store.get(kind::user, owner)->value(QStringLiteral("homeProgressCompletedAt"));
                 if (completedAt.isDouble())
                     state.insert(QStringLiteral("completed_at"), completedAt);
                 return value(state);
             });
    // The checklist's completion, kept on the user: the first call records the time, a later
    // one answers with it.
    addMutation(QStringLiteral("mutations/markHomeProgressComplete:markHomeProgressComplete"),
                [this, &store](const ConvexValue& args, const Identity& identity) {
                    (void)Args(args);
                    const QString id = userOf(identity);
                    auto user = *store.get(kind::user, id);
                    // Read before the row is changed, because already_completed has to tell how
                    // things stood before this call.
                    const QJsonValue before = user.value(QStringLiteral("homeProgressCompletedAt"));
                    // A first call at 1000 stores 1000 and answers already_completed false. A
                    // second at 2000 writes nothing and answers 1000 with true.
                    const double completedAt = before.isDouble() ? before.toDouble() : nowMs();
                    if (!before.isDouble()) {
                        user.insert(QStringLiteral("homeProgressCompletedAt"), completedAt);
                        store.put(kind::user, id, id, user);
                    }
                    return value(QJsonObject{{QStringLiteral("ok"), true},
                                             {QStringLiteral("already_completed"), before.isDouble()},
                                             {QStringLiteral("completed_at"), completedAt}});
                });
    // What the user said they save screenshots of, kept on the user.
    const auto intentsOf = [](const QJsonObject& user) -> ConvexValue {
        // A user who hasn't saved any intents gets an empty value, not an object with empty lists.
        const QJsonValue intents = user.value(QStringLiteral("screenshotIntents"));
        return intents.isObject() ? value(intents.toObject()) : ConvexValue();
    };
    addQuery(QStringLiteral("queries/getOnboardingScreenshotIntents:getOnboardingScreenshotIntents"),
             [this, &store, intentsOf](const ConvexValue&, const Identity& identity) {
                 return intentsOf(*store.get(kind::user, userOf(identity)));
             });
    addMutation(
        QStringLiteral("mutations/saveOnboardingScreenshotIntents:saveOnboardingScreenshotIntents"),
        [this, &store, intentsOf](const ConvexValue& args, const Identity& identity) {
            // Saving replaces both lists whole; keys from an earlier save that aren't sent again
            // are gone.
            const Args a(args);
            const QStringList keys = a.strings("screenshotIntentKeys");
            const QStringList kinds = a.strings("screenshotContentKinds");
            const QString id = userOf(identity);
            auto user = *store.get(kind::user, id);
            // On a first save this is an empty object, so selected_at falls back to `now`. Later
            // saves keep the first selected_at and move only updated_at: saves at 1000 and 2000
            // leave 1000 and 2000.
            const QJsonObject before = user.value(QStringLiteral("screenshotIntents")).toObject();
            const double now = nowMs();
            user.insert(
                QStringLiteral("screenshotIntents"),
                QJsonObject{{QStringLiteral("screenshot_intent_keys"), QJsonArray::fromStringList(keys)},
                            {QStringLiteral("screenshot_content_kinds"), QJsonArray::fromStringList(kinds)},
                            {QStringLiteral("selected_at"),
                             before.value(QStringLiteral("selected_at")).toDouble(now)},
                            {QStringLiteral("updated_at"), now}});
            store.put(kind::user, id, id, user);
            // Made from the row just put, through the same function as the query, so both answer
            // in the same shape.
            return intentsOf(user);
        });
}

} // namespace vesk::devbackend
