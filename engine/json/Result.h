#pragma once
// A value or the text of what went wrong. Reading outside input never throws; it returns this.
#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace engine::json {

struct Error {
    std::string message;
};

template <class T> class Result {
public:
    Result(T value) : _state(std::move(value)) {}
    Result(Error error) : _state(std::move(error)) {}

    bool ok() const { return _state.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return *checked(); }
    T& value() & { return *checked(); }
    T&& value() && { return std::move(*checked()); }
    T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

    // "" when ok.
    const std::string& error() const {
        static const std::string none;
        auto* error = std::get_if<Error>(&_state);
        return error ? error->message : none;
    }

private:
    T* checked() const {
        assert(ok() && "json::Result::value(): no value; check ok() and read error() first");
        return const_cast<T*>(std::get_if<T>(&_state));
    }

    std::variant<T, Error> _state;
};

} // namespace engine::json
