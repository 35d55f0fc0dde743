// SPDX-License-Identifier: Apache-2.0
// The answer of a parser: a value, or a one-line reason why the input was
// refused.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace orvel::image {

struct Refusal {
    std::string reason;
};

template <class T>
class ParseResult {
public:
    ParseResult(T value) : state_(std::move(value)) {}
    ParseResult(Refusal refusal) : state_(std::move(refusal)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    const T& value() const& { return std::get<T>(state_); }
    T&& value() && { return std::get<T>(std::move(state_)); }
    const T* operator->() const { return &value(); }

    // Only when !ok().
    const std::string& reason() const { return std::get<Refusal>(state_).reason; }

private:
    std::variant<T, Refusal> state_;
};

}  // namespace orvel::image
