#pragma once
// Reading any caught failure as a vesk::Error: the error rules of this layer take an Error,
// and callers that hold an exception_ptr (a finished stream, a detached task) go through
// visitError. A foreign exception reads as an error whose description is describe()'s text.

#include "platform/foundation/Error.h"

#include <exception>
#include <utility>

namespace vesk {

// Stands in for an exception that is no vesk::Error.
class ForeignError final : public Error {
public:
    explicit ForeignError(QString text) : m_text(std::move(text)) {}
    QString typeName() const override { return QStringLiteral("ForeignError"); }
    QString description() const override { return m_text; }
    QString localizedDescription() const override { return m_text; }

private:
    QString m_text;
};

// f(const Error&) with what error holds.
template <typename F> decltype(auto) visitError(const std::exception_ptr& error, F&& f) {
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return std::forward<F>(f)(e);
    } catch (...) {
        return std::forward<F>(f)(ForeignError(describe(error)));
    }
}

} // namespace vesk
