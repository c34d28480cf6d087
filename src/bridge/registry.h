// The bound-method registry: object + method name -> an invoker that converts the JSON
// arguments to the method's declared types, runs it on a task of its own and turns the
// outcome into a reply.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shared/error/error.h"

namespace orvek::bridge {

using json = nlohmann::json;

// Outcome of one call: a value, no value (error-only and Start methods), or the rejection.
struct Reply {
    bool Ok = true;
    std::optional<json> Value;  // absent: resolve with no value
    std::string ErrorText;      // the rejection text when !Ok
    // When !Ok because a protected file needs its password: that file's path, so the page can
    // ask for it and call again.
    std::string NeedsPassword = {};
    // When !Ok: the file the error is about, if it names one apart from its text.
    std::string File = {};
};

// The rejection for an error, with the protected file it is about when that is the cause.
Reply Rejection(const Error& e);

using Invoker = std::function<Reply(const json& args)>;
using ReplyFn = std::function<void(Reply)>;

// Serialises JSON for the page. Text that is not valid UTF-8 (paths can be anything on
// Linux) is replaced by U+FFFD instead of failing.
std::string Dump(const json& j);

class Registry {
  public:
    // Objects are listed in the order they are declared (or first get a method).
    void DeclareObject(const std::string& object);
    void Add(const std::string& object, const std::string& method, Invoker invoker);

    // Runs the call on a task of its own and hands the reply to done, also for unknown
    // objects or methods and bad arguments. args must be a JSON array (or null: none).
    void Call(const std::string& object, const std::string& method, json args, ReplyFn done) const;

    // The same, on the caller's thread.
    Reply CallNow(const std::string& object, const std::string& method, const json& args) const;

    // Object names in declaration order.
    const std::vector<std::string>& Objects() const { return objects_; }
    std::vector<std::string> Methods(const std::string& object) const;

  private:
    std::vector<std::string> objects_;
    std::map<std::pair<std::string, std::string>, Invoker> methods_;
};

// ---- argument conversion -------------------------------------------------------------

namespace detail {

[[noreturn]] void ThrowArg(const std::string& text);

inline const char* TypeName(const json& j) {
    switch (j.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "boolean";
        case json::value_t::string:
            return "text";
        case json::value_t::array:
            return "list";
        case json::value_t::object:
            return "object";
        case json::value_t::number_float:
            return "floating-point number";
        default:
            return "integer";
    }
}

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Converts one JSON value to T. null gives T's zero value (an absent list is an empty one),
// except for optional<T>, where it gives nullopt. Other mismatches throw.
template <typename T>
T FromJson(const json& j) {
    if constexpr (IsOptional<T>::value) {
        if (j.is_null()) return std::nullopt;
        return FromJson<typename T::value_type>(j);
    } else if constexpr (std::is_same_v<T, json>) {
        return j;
    } else {
        if (j.is_null()) return T{};
        if constexpr (std::is_same_v<T, std::string>) {
            if (!j.is_string()) ThrowArg(fmt::format("expected text, got {}", TypeName(j)));
            return j.get<std::string>();
        } else if constexpr (std::is_same_v<T, bool>) {
            if (!j.is_boolean()) ThrowArg(fmt::format("expected boolean, got {}", TypeName(j)));
            return j.get<bool>();
        } else if constexpr (std::is_integral_v<T>) {
            if (j.is_number_integer()) {
                if (j.is_number_unsigned()) {
                    auto u = j.get<uint64_t>();
                    if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
                        ThrowArg("integer out of range");
                    }
                    return static_cast<T>(u);
                }
                auto v = j.get<int64_t>();
                if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
                    v > static_cast<int64_t>(std::numeric_limits<T>::max())) {
                    ThrowArg("integer out of range");
                }
                return static_cast<T>(v);
            }
            // Page scripts only have doubles; 3.0 is a fine integer, 2.5 is not.
            if (j.is_number_float()) {
                double d = j.get<double>();
                if (std::trunc(d) == d && d >= static_cast<double>(std::numeric_limits<T>::min()) &&
                    d <= static_cast<double>(std::numeric_limits<T>::max())) {
                    return static_cast<T>(d);
                }
            }
            ThrowArg(fmt::format("expected integer, got {}", TypeName(j)));
        } else if constexpr (std::is_floating_point_v<T>) {
            if (!j.is_number()) {
                ThrowArg(fmt::format("expected number, got {}", TypeName(j)));
            }
            return j.get<T>();
        } else if constexpr (IsVector<T>::value) {
            if (!j.is_array()) ThrowArg(fmt::format("expected list, got {}", TypeName(j)));
            T out;
            out.reserve(j.size());
            for (size_t i = 0; i < j.size(); ++i) {
                try {
                    out.push_back(FromJson<typename T::value_type>(j[i]));
                } catch (const Error& e) {
                    ThrowArg(fmt::format("item {}: {}", i, e.Text()));
                }
            }
            return out;
        } else {
            // A record: its from_json (next to the bridge) reads the JSON keys.
            if (!j.is_object()) ThrowArg(fmt::format("expected object, got {}", TypeName(j)));
            try {
                return j.get<T>();
            } catch (const json::exception& e) {
                ThrowArg(e.what());
            }
        }
    }
}

// JSON of a result; an absent optional record is null.
template <typename T>
json ToJson(const T& v) {
    if constexpr (IsOptional<T>::value) {
        return v ? ToJson(*v) : json(nullptr);
    } else {
        return json(v);
    }
}

template <typename R>
Reply ToReply(R&& r) {
    using T = std::decay_t<R>;
    if constexpr (std::is_same_v<T, Status>) {
        if (!r) return Rejection(r.error());
        return Reply{};
    } else if constexpr (std::is_same_v<T, Error>) {
        if (!r.Text().empty()) return Rejection(r);
        return Reply{};
    } else if constexpr (requires { typename T::error_type; }) {
        if (!r) return Rejection(r.error());
        return Reply{true, ToJson(*r), {}};
    } else {
        return Reply{true, ToJson(r), {}};
    }
}

template <typename Obj, typename Ret, typename... Args, size_t... I>
Reply Invoke(Obj* obj, Ret (Obj::*fn)(Args...), const json& args, std::index_sequence<I...>) {
    std::tuple<std::decay_t<Args>...> converted;
    (
        [&] {
            try {
                std::get<I>(converted) = FromJson<std::decay_t<Args>>(args[I]);
            } catch (const Error& e) {
                ThrowArg(fmt::format("argument {}: {}", I + 1, e.Text()));
            }
        }(),
        ...);
    if constexpr (std::is_void_v<Ret>) {
        (obj->*fn)(std::get<I>(converted)...);
        return Reply{};
    } else {
        return ToReply((obj->*fn)(std::get<I>(converted)...));
    }
}

}  // namespace detail

// Binds obj->fn under object.method. Arguments are checked by count and type before the
// method runs; a mismatch is rejected with a clear text.
template <typename Obj, typename Ret, typename... Args>
void Bind(Registry& reg, const std::string& object, const std::string& method, Obj* obj,
          Ret (Obj::*fn)(Args...)) {
    std::string name = object + "." + method;
    reg.Add(object, method, [obj, fn, name](const json& args) -> Reply {
        size_t got = args.is_array() ? args.size() : 0;
        if (got != sizeof...(Args)) {
            return Reply{
                false, std::nullopt,
                fmt::format("{}: expected {} argument(s), got {}", name, sizeof...(Args), got)};
        }
        try {
            return detail::Invoke(obj, fn, args, std::index_sequence_for<Args...>{});
        } catch (const Error& e) {
            return Reply{false, std::nullopt, fmt::format("{}: {}", name, e.Text())};
        }
    });
}

}  // namespace orvek::bridge
