#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace tw {

// An error value: empty means success. Errors are immutable and shared, so a copy is
// the same error; `is` compares identity, looking through every wrapping layer, which
// lets callers recognise one well-known error whatever context was added to its text.
class [[nodiscard]] Error {
  public:
    Error() = default;

    // True when this holds an error.
    explicit operator bool() const { return node_ != nullptr; }

    // The full text, with every wrapping context in front ("read saved configuration: ...").
    const std::string& message() const;

    // The wrapped cause, or an empty error.
    Error cause() const;

    // The system error code attached where the error was made (0 when none).
    uint32_t code() const { return node_ ? node_->code : 0; }

    // Whether this error is `target` or wraps it at any depth.
    bool is(const Error& target) const;

    // The first system code found along the chain, outermost first (0 when none).
    uint32_t rootCode() const;

    friend Error makeError(std::string message, uint32_t code);
    friend Error wrapError(std::string_view context, const Error& cause);

  private:
    struct Node {
        std::string message;
        std::shared_ptr<const Node> cause;
        uint32_t code = 0;
    };
    explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
    std::shared_ptr<const Node> node_;
};

// A new error with its text and, optionally, the system code that caused it.
Error makeError(std::string message, uint32_t code = 0);

// "context: cause text", keeping `cause` reachable through `Error::cause` and `is`.
// Wrapping an empty error gives an empty error.
Error wrapError(std::string_view context, const Error& cause);

// The system codes that mean "no such file or folder", the same on every build.
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorPathNotFound = 3;

// Whether the error says the file or one of its parent folders does not exist.
bool isNotExist(const Error& err);

// A value or an error.
template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_; }
    const Error& error() const { return error_; }
    const T& value() const& { return value_; }
    T& value() & { return value_; }
    T&& value() && { return std::move(value_); }

  private:
    T value_{};
    Error error_;
};

}  // namespace tw
