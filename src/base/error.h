#pragma once
// The one error type of every layer: a code to branch on, the text the user sees, and the context
// each layer adds on the way up. The context is for logs and details; it never changes the text.
//
// Result<T> holds either the value or the Error. It is a std::variant underneath, so std::get_if
// and std::holds_alternative work on it as well.

#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <variant>

namespace velmora {

enum class ErrorCode {
    Failed,             // nothing more specific applies
    NoDatabaseFile,     // no "*.db3" entry to try
    ProductNotListed,   // database files were tried; none lists the product
    OpenFailed,         // a file could not be opened
    NotADatabase,       // a query did not compile: no firmware database, or locked
    QueryFailed,        // a query compiled but did not run to its end
    ReleaseNotFound,    // no release under the version name
    PackageDamaged,     // layout, digest or hex text of a package is wrong
    ImageTooLarge,      // an image beyond the block indexes the ESC takes
    EscNotReady,        // no ESC identified and listed behind the adaptor
    LinkFailed,         // an exchange with the ESC was not answered as it must be
    ConnectNotSent,     // firmware write: a stage's connect could not be sent
    ConnectRefused,     // firmware write: the ESC did not answer a stage's connect as it must
    NoAnswer,           // firmware write: the link was given up before a connect was answered
    Image1NotWritten,   // firmware write: image 1 was not taken
    Image2NotWritten,   // firmware write: image 2 was not taken
    NotKept,            // the ESC acknowledged a write but holds other values
    NotReadBack,        // a write was acknowledged, but what the ESC holds could not be read
    MaybeApplied,       // a change went out to the ESC, but was not acknowledged as it must be
    CryptoUnavailable,  // the crypto library refused a cipher, hash or parameter
    InvalidInput,       // a value the operation cannot store as given
    AlreadyExists,      // a file that must be new is there
    WriteFailed,        // storing into a file failed
    StoppedOnRequest,   // the user asked a write to stop, and it stopped between two blocks
};

struct Error {
    Error() = default;
    Error(ErrorCode code, QString text, QStringList context = {})
        : code(code), text(std::move(text)), context(std::move(context)) {}

    ErrorCode code = ErrorCode::Failed;
    QString text;         // shown to the user exactly as it is
    QStringList context;  // outermost first, e.g. {"fetching 2.1", "fw.db3"}

    // Adds what the caller was doing, in front of what is there (g_prefix_error's order).
    Error& prefix(const QString& what) {
        context.prepend(what);
        return *this;
    }
    [[nodiscard]] Error prefixed(const QString& what) const& {
        Error copy = *this;
        return std::move(copy.prefix(what));
    }
    [[nodiscard]] Error prefixed(const QString& what) && { return std::move(prefix(what)); }

    // The context and the text in one line for logs: "fetching 2.1: fw.db3: Program not found."
    [[nodiscard]] QString detail() const {
        QStringList parts = context;
        parts.append(text);
        return parts.join(QStringLiteral(": "));
    }
};

namespace detail {
// Asking a failed result for its value is a bug in the caller, not an error to carry.
[[noreturn]] inline void ValueOfFailedResult(const Error& error) {
    std::fprintf(stderr, "value of a failed result: %s\n", qPrintable(error.detail()));
    std::abort();
}

// Asking a result that holds a value for its error is the same kind of bug.
template <typename Variant>
const Error& ErrorOf(const Variant& result) {
    const Error* error = std::get_if<Error>(&result);
    if (error == nullptr) {
        std::fputs("error of a result that holds a value\n", stderr);
        std::abort();
    }
    return *error;
}
}  // namespace detail

template <typename T>
class [[nodiscard]] Result : public std::variant<T, Error> {
    using Base = std::variant<T, Error>;

public:
    using Base::Base;

    [[nodiscard]] bool ok() const { return this->index() == 0; }
    [[nodiscard]] bool has_value() const { return ok(); }
    explicit operator bool() const { return ok(); }

    T& value() & { return *checked(); }
    const T& value() const& { return *checked(); }
    T&& value() && { return std::move(*checked()); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return checked(); }
    const T* operator->() const { return checked(); }

    // Only on failure.
    [[nodiscard]] const Error& error() const { return detail::ErrorOf(*this); }

    // On failure, the error with what the caller was doing in front; a value passes unchanged.
    [[nodiscard]] Result prefixed(const QString& what) && {
        if (auto* e = std::get_if<Error>(this)) e->prefix(what);
        return std::move(*this);
    }

private:
    T* checked() const {
        auto* v = std::get_if<T>(const_cast<Result*>(this));
        if (v == nullptr) detail::ValueOfFailedResult(error());
        return v;
    }
};

// A result equals a value when it holds an equal one; an error equals no value.
template <typename T>
bool operator==(const Result<T>& result, const T& value) {
    const T* held = std::get_if<T>(&result);
    return held != nullptr && *held == value;
}

// Success without a value; a default-constructed one has succeeded.
template <>
class [[nodiscard]] Result<void> : public std::variant<std::monostate, Error> {
    using Base = std::variant<std::monostate, Error>;

public:
    using Base::Base;

    [[nodiscard]] bool ok() const { return index() == 0; }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] const Error& error() const { return detail::ErrorOf(*this); }
    [[nodiscard]] Result prefixed(const QString& what) && {
        if (auto* e = std::get_if<Error>(this)) e->prefix(what);
        return std::move(*this);
    }
};

}  // namespace velmora
