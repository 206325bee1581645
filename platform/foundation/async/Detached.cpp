/*
 * Sorts a detached task's exception by rethrowing it: a cancellation is logged at debug level, the
 * rest as warnings.
 */
#include "platform/foundation/async/Detached.h"

#include "platform/foundation/Error.h"

#include <QDebug>

namespace vesk::detail {

void reportDetachedFailure(const QString& name, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        qDebug().noquote() << "Detached task" << name << "was cancelled";
        return;
    } catch (...) {
    }
    // Reached only through the catch-all, as rethrow_exception never returns.
    qWarning().noquote() << "Detached task" << name << "failed:" << describe(error);
}

} // namespace vesk::detail
