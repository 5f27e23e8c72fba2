// The one error record of native code, and the result type that carries it.
//
// This header is free of Node-API on purpose: the computation returns these values and only the
// binding layer turns them into JavaScript errors. The numeric values of AddonStatus are those of
// Node-API's napi_status, so a status returned by the host can be stored unchanged; the binding
// layer checks that with static_asserts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace cs {

enum class AddonStatus : int32_t
{
    Ok = 0,
    InvalidArg = 1,
    ObjectExpected = 2,
    StringExpected = 3,
    NameExpected = 4,
    FunctionExpected = 5,
    NumberExpected = 6,
    BooleanExpected = 7,
    ArrayExpected = 8,
    GenericFailure = 9,
    PendingException = 10,
    Cancelled = 11,
    EscapeCalledTwice = 12,
    HandleScopeMismatch = 13,
    CallbackScopeMismatch = 14,
    QueueFull = 15,
    Closing = 16,
    BigintExpected = 17,
    DateExpected = 18,
    ArrayBufferExpected = 19,
    DetachableArraybufferExpected = 20,
    WouldDeadlock = 21,
    NoExternalBuffersAllowed = 22,
    Unknown = 1024,
};

// Maps any host status number to an AddonStatus: 0 to 22 unchanged, everything else Unknown.
constexpr AddonStatus status_from_code(int64_t code) noexcept
{
    if (code >= 0 && code <= 22) {
        return static_cast<AddonStatus>(code);
    }
    return AddonStatus::Unknown;
}

// The name JavaScript sees as an error's `code`.
constexpr std::string_view status_name(AddonStatus status) noexcept
{
    switch (status) {
        case AddonStatus::Ok:
            return "Ok";
        case AddonStatus::InvalidArg:
            return "InvalidArg";
        case AddonStatus::ObjectExpected:
            return "ObjectExpected";
        case AddonStatus::StringExpected:
            return "StringExpected";
        case AddonStatus::NameExpected:
            return "NameExpected";
        case AddonStatus::FunctionExpected:
            return "FunctionExpected";
        case AddonStatus::NumberExpected:
            return "NumberExpected";
        case AddonStatus::BooleanExpected:
            return "BooleanExpected";
        case AddonStatus::ArrayExpected:
            return "ArrayExpected";
        case AddonStatus::GenericFailure:
            return "GenericFailure";
        case AddonStatus::PendingException:
            return "PendingException";
        case AddonStatus::Cancelled:
            return "Cancelled";
        case AddonStatus::EscapeCalledTwice:
            return "EscapeCalledTwice";
        case AddonStatus::HandleScopeMismatch:
            return "HandleScopeMismatch";
        case AddonStatus::CallbackScopeMismatch:
            return "CallbackScopeMismatch";
        case AddonStatus::QueueFull:
            return "QueueFull";
        case AddonStatus::Closing:
            return "Closing";
        case AddonStatus::BigintExpected:
            return "BigintExpected";
        case AddonStatus::DateExpected:
            return "DateExpected";
        case AddonStatus::ArrayBufferExpected:
            return "ArrayBufferExpected";
        case AddonStatus::DetachableArraybufferExpected:
            return "DetachableArraybufferExpected";
        case AddonStatus::WouldDeadlock:
            return "WouldDeadlock";
        case AddonStatus::NoExternalBuffersAllowed:
            return "NoExternalBuffersAllowed";
        case AddonStatus::Unknown:
            return "Unknown";
    }
    return "Unknown";
}

struct AddonError
{
    AddonStatus status = AddonStatus::GenericFailure;
    std::string reason;

    // The status of the system's own argument checks.
    static AddonError generic(std::string_view reason)
    {
        return AddonError{AddonStatus::GenericFailure, std::string(reason)};
    }

    // "<status name>, <reason>", or the status name alone when the reason is empty. Used where the
    // text of one error is embedded in the message of another.
    [[nodiscard]] std::string text() const
    {
        std::string out(status_name(status));
        if (!reason.empty()) {
            out += ", ";
            out += reason;
        }
        return out;
    }
};

// A value or an AddonError. Deliberately small: the computation needs nothing more.
template <typename T>
class [[nodiscard]] Result
{
  public:
    using value_type = T;

    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(AddonError error) : state_(std::in_place_index<1>, std::move(error)) {}

    [[nodiscard]] bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    [[nodiscard]] T& value() & { return std::get<0>(state_); }
    [[nodiscard]] const T& value() const& { return std::get<0>(state_); }
    [[nodiscard]] T&& value() && { return std::get<0>(std::move(state_)); }

    [[nodiscard]] AddonError& error() & { return std::get<1>(state_); }
    [[nodiscard]] const AddonError& error() const& { return std::get<1>(state_); }
    [[nodiscard]] AddonError&& error() && { return std::get<1>(std::move(state_)); }

  private:
    std::variant<T, AddonError> state_;
};

}  // namespace cs
