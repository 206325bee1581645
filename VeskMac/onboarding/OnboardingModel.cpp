/*
 * Runs the onboarding flow: which step is current, how it is left, and what is remembered for the
 * user. start() loads the stored record, derives the context and shows the step to resume;
 * advance() then asks the context for the next step, puts the current one on m_history and calls
 * show(), which stores and tracks the new step, while goBack() takes the last one off. When no
 * step is left, finish() marks the user complete and calls onFinished. After detach() no step is
 * shown, stored or finished.
 */
#include "VeskMac/onboarding/OnboardingModel.h"

#include "VeskConstants/PushPermissionPromptStore.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/async/Detached.h"
#include "platform/foundation/async/SleepFor.h"

#include <cmath>

namespace vesk {

// The model has to be owned by a shared_ptr, because finish() and enableNotifications() call
// shared_from_this(), which throws without one.
std::shared_ptr<OnboardingModel> OnboardingModel::create(OnboardingServices services, OnboardingStore store) {
    return std::shared_ptr<OnboardingModel>(new OnboardingModel(std::move(services), std::move(store)));
}

// m_startedAt is read through m_services, so m_services must be declared before it in the class,
// and the clock must not be null.
OnboardingModel::OnboardingModel(OnboardingServices services, OnboardingStore store)
    : m_services(std::move(services)), m_store(std::move(store)), m_startedAt(m_services.clock->now()) {
    // Missing functions get working defaults here, so later calls to them need no check. Tracking
    // has no default and is tested in track() instead.
    if (!m_services.deferPushPrompt)
        m_services.deferPushPrompt = [](Instant at) { PushPermissionPromptStore::deferPrompt(at); };
    if (!m_services.sleep)
        m_services.sleep = [](std::chrono::milliseconds d, CancellationToken token) {
            return sleepFor(d, token);
        };
}

void OnboardingModel::track(const QString& event, const QVariantMap& properties) const {
    if (m_services.track)
        m_services.track(event, properties);
}

QCoro::Task<void> OnboardingModel::sleep(std::chrono::milliseconds duration, CancellationToken token) const {
    return m_services.sleep(duration, std::move(token));
}

// Title, description and the to-do flag share one signal, so a listener has to read the whole form
// again. The equality test keeps a field that writes its value back from causing an endless round
// of signals.
void OnboardingModel::setListTitle(const QString& title) {
    if (m_listTitle == title)
        return;
    m_listTitle = title;
    Q_EMIT listFormChanged();
}

void OnboardingModel::setListDescription(const QString& description) {
    if (m_listDescription == description)
        return;
    m_listDescription = description;
    Q_EMIT listFormChanged();
}

void OnboardingModel::setListIsTodo(bool todo) {
    if (m_listIsTodo == todo)
        return;
    m_listIsTodo = todo;
    Q_EMIT listFormChanged();
}

void OnboardingModel::setShowsSkipConfirmation(bool shows) {
    if (m_showsSkipConfirmation == shows)
        return;
    m_showsSkipConfirmation = shows;
    Q_EMIT showsSkipConfirmationChanged();
}

void OnboardingModel::setStep(OnboardingStep step) {
    if (m_step == step)
        return;
    m_step = step;
    Q_EMIT stepChanged();
}

void OnboardingModel::setContext(const OnboardingContext& context) {
    if (m_context == context)
        return;
    m_context = context;
    Q_EMIT contextChanged();
}

void OnboardingModel::setFirstVesk(const FirstVeskState& state) {
    if (m_firstVesk == state)
        return;
    m_firstVesk = state;
    Q_EMIT firstVeskChanged();
}

void OnboardingModel::setCanContinueFirstVesk(bool can) {
    if (m_canContinueFirstVesk == can)
        return;
    m_canContinueFirstVesk = can;
    Q_EMIT canContinueFirstVeskChanged();
}

void OnboardingModel::setPreview(const VeskSnapshot& snapshot) {
    if (m_preview == snapshot)
        return;
    m_preview = snapshot;
    Q_EMIT previewChanged();
}

void OnboardingModel::setBulk(const BulkUploadState& state) {
    if (m_bulk == state)
        return;
    m_bulk = state;
    Q_EMIT bulkChanged();
}

void OnboardingModel::setShelfPracticed(bool practiced) {
    if (m_shelfPracticed == practiced)
        return;
    m_shelfPracticed = practiced;
    Q_EMIT shelfPracticedChanged();
}

void OnboardingModel::setListError(const std::optional<QString>& error) {
    if (m_listError == error)
        return;
    m_listError = error;
    Q_EMIT listErrorChanged();
}

void OnboardingModel::setIsCreatingList(bool creating) {
    if (m_isCreatingList == creating)
        return;
    m_isCreatingList = creating;
    Q_EMIT isCreatingListChanged();
}

void OnboardingModel::saveRecord() {
    // Once detached, the stored record stays as it was last saved, even if work still under way
    // changes m_record.
    if (!m_detached)
        m_store.save(m_record, m_userID);
}

void OnboardingModel::start(const QString& userID, std::optional<qint64> processedOwnedCount,
                            bool showsPushPermission) {
    m_userID = userID;
    m_startedAt = m_services.clock->now();
    m_record = m_store.record(userID);
    // An unknown count is treated like 0.
    const bool hasNoProcessedItems = !processedOwnedCount || *processedOwnedCount == 0;
    // Decided only before a step has been stored. A user who starts at 0, saves one item and comes
    // back with a count of 1 keeps the stored true, so the flow doesn't change halfway.
    if (hasNoProcessedItems && !m_record.step)
        m_record.startedWithoutVesks = true;
    m_bulkLimit = 10;
    // The context must be set before the resume step and the history are worked out, since both
    // are asked of it.
    setContext({m_record.firstVeskID.has_value(), m_record.hasOwnVesk, showsPushPermission,
                m_record.startedWithoutVesks});
    const auto startStep = onboardingStartStep(hasNoProcessedItems, m_record.startedWithoutVesks);
    const auto resume = m_context.resumeStep(m_record.step, startStep);
    // Rebuilds the steps before the resumed one, so that goBack() has somewhere to go after a
    // restart.
    m_history = m_context.historyAtStart(startStep, resume);
    // An item saved in an earlier session is restored before show(), so the resumed step appears
    // with it in place.
    if (m_record.firstVeskID) {
        setFirstVesk(FirstVeskState::saved(*m_record.firstVeskID));
        setCanContinueFirstVesk(true);
    }
    show(resume);
}

QList<OnboardingStep> OnboardingModel::flowSteps() const {
    return m_history + m_context.plannedSteps(m_step);
}

QList<OnboardingStep> OnboardingModel::shownSteps() const {
    // Works on a copy: the plan is asked for as if the current step's save had already succeeded,
    // while m_context stays true to what has happened. The list therefore stays the same when the
    // save sets these same flags.
    OnboardingContext ahead = m_context;
    if (!ahead.hasFirstVesk && m_step == OnboardingStep::firstVesk) {
        // What this step saves is the user's own.
        ahead.hasFirstVesk = true;
        ahead.hasOwnVesk = true;
    } else if (!ahead.hasFirstVesk && m_step == OnboardingStep::sampleScreenshot) {
        // And what this one saves is a sample.
        ahead.hasFirstVesk = true;
        ahead.hasOwnVesk = false;
    }
    return m_history + ahead.plannedSteps(m_step);
}

void OnboardingModel::show(OnboardingStep step) {
    if (m_detached)
        return;
    setStep(step);
    m_record.step = step;
    saveRecord();
    track(viewedEventName(step));
    // Each visit to the shelf step starts unpractised, so going back to it asks for a new practice
    // drop, and the summary reports the latest visit.
    if (step == OnboardingStep::shelf)
        setShelfPracticed(false);
    else if (step == OnboardingStep::preview)
        startRevealWait();
}

void OnboardingModel::advance(OnboardingTransitionReason reason) {
    if (m_detached)
        return;
    // Only the context and the reason are passed in, so the context must be up to date before
    // advance() is called.
    const auto next = m_context.nextStep(reason);
    track(QStringLiteral("onboarding setup flow transition"),
          {{QStringLiteral("from_step"), rawValue(m_step)},
           {QStringLiteral("to_step"), next ? rawValue(*next) : QStringLiteral("completed")},
           {QStringLiteral("reason"), rawValue(reason)},
           {QStringLiteral("has_first_vesk_preview"), m_context.hasFirstVesk},
           {QStringLiteral("completed"), !next.has_value()}});
    if (!next) {
        finish(QStringLiteral("completed"));
        return;
    }
    // Must come before show(), which overwrites m_step.
    m_history.append(m_step);
    show(*next);
}

void OnboardingModel::goBack() {
    if (m_detached || m_history.isEmpty())
        return;
    // The step is removed as it is shown: at C with history A, B this shows B and leaves A. The
    // step being left is not recorded; the next advance() plans it anew.
    show(m_history.takeLast());
}

void OnboardingModel::finish(const QString& outcome) {
    if (m_detached)
        return;
    // Stops pending waits first, so that neither can move the flow on after it has ended.
    m_previewTask.cancel();
    m_continueTask.cancel();
    m_store.markComplete(m_userID);
    QString source = QStringLiteral("none");
    if (m_record.firstVeskID)
        source = m_record.hasOwnVesk ? QStringLiteral("own") : QStringLiteral("sample");
    // Time since start() in this session, not since the user's first visit. The fraction is
    // dropped: 12.3456 seconds are reported as 12345.
    const double elapsed =
        (m_services.clock->now().secondsSince1970() - m_startedAt.secondsSince1970()) * 1000.0;
    track(QStringLiteral("onboarding setup flow summary"),
          {{QStringLiteral("outcome"), outcome},
           {QStringLiteral("final_step"), rawValue(m_step)},
           {QStringLiteral("first_vesk_created"), m_record.firstVeskID.has_value()},
           {QStringLiteral("mac_shelf_practiced"), m_shelfPracticed},
           {QStringLiteral("bulk_screenshot_count"), m_bulkSubmittedCount},
           {QStringLiteral("first_vesk_source"), source},
           {QStringLiteral("selected_intents"),
            ScreenshotSuggestionIntents::orderedIntentKeys(m_selectedIntents)},
           {QStringLiteral("duration_ms"), static_cast<qint64>(std::trunc(elapsed))}});
    // The handler may let go of the model: keep it until this call returns.
    const auto keep = shared_from_this();
    onFinished(m_pendingOpenVeskID);
}

// Cancels the waits without marking the user complete, so the stored step remains for a later
// start().
void OnboardingModel::detach() {
    m_detached = true;
    m_previewTask.cancel();
    m_continueTask.cancel();
}

// Counts once per visit: later drops are ignored until show() resets the flag.
void OnboardingModel::notePracticeDrop() {
    if (m_detached || m_step != OnboardingStep::shelf || m_shelfPracticed)
        return;
    setShelfPracticed(true);
    track(QStringLiteral("onboarding setup mac shelf practiced"));
}

QCoro::Task<void> OnboardingModel::enableNotifications() {
    // Held in the coroutine's frame, this keeps the model alive while the request is awaited. The
    // flow moves on whatever the user answers, and advance() does nothing if the model was
    // detached meanwhile.
    const auto self = shared_from_this();
    if (self->requestNotifications)
        co_await self->requestNotifications();
    self->advance(OnboardingTransitionReason::pushPermissionContinue);
}

void OnboardingModel::skipPushPermission() {
    if (m_detached)
        return;
    // The check above is needed although advance() has its own: without it a detached model would
    // still postpone the prompt.
    m_services.deferPushPrompt(m_services.clock->now());
    advance(OnboardingTransitionReason::pushPermissionSkip);
}

void OnboardingModel::viewFirstVesk() {
    if (m_detached)
        return;
    // Set before advance(), which may end the flow at once and hand this id to onFinished.
    m_pendingOpenVeskID = m_record.firstVeskID;
    advance(OnboardingTransitionReason::previewContinue);
}

void OnboardingModel::confirmSkipFirstVesk() {
    // The confirmation is closed even on a detached model, where advance() then does nothing.
    setShowsSkipConfirmation(false);
    advance(OnboardingTransitionReason::firstVeskSkip);
}

} // namespace vesk
