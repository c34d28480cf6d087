// The bound-method registry: object + method name -> an invoker that converts the JSON
// arguments to the method's declared types, runs it on a task of its own and turns the
// outcome into a reply.
#pragma once

#include <array>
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
    // When !Ok: the error's kind ("not-found", "damaged", …; "" for the program's own words)
    // and its named values, for the page to word.
    std::string Kind = {};
    json Params = {};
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

// A record T may also arrive as text from older callers: specialise with
// `static Result<T> Parse(std::string_view)`.
template <typename T>
struct TextForm {};

// A record T read from the page may be checked and mended: specialise with
// `static Result<T> Check(T)`.
template <typename T>
struct Checked {};

namespace detail {

[[noreturn]] void ThrowArg(const std::string& text);

// What the page sent, as the wrong-shape message says it.
inline const char* GotName(const json& j) {
    switch (j.type()) {
        case json::value_t::null:
            return "получено пустое значение";
        case json::value_t::boolean:
            return "получено логическое значение";
        case json::value_t::string:
            return "получен текст";
        case json::value_t::array:
            return "получен список";
        case json::value_t::object:
            return "получен объект";
        case json::value_t::number_float:
            return "получено дробное число";
        default:
            return "получено целое число";
    }
}

[[noreturn]] inline void Expected(const char* what, const json& got) {
    ThrowArg(fmt::format("{}, {}", what, GotName(got)));
}

// "«x» не из допустимых: «a», «b»".
std::string NotOneOf(const std::string& text, std::initializer_list<const char*> allowed);

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsMap : std::false_type {};
template <typename K, typename V>
struct IsMap<std::map<K, V>> : std::true_type {};

template <typename T>
T FromJson(const json& j);

// A map's key from the object's key text.
template <typename K>
K MapKey(const std::string& key) {
    if constexpr (std::is_same_v<K, std::string>) {
        return key;
    } else {
        static_assert(std::is_integral_v<K>, "map keys are texts or whole numbers");
        json parsed = json::parse(key, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_number_integer()) {
            ThrowArg(fmt::format("ключ «{}»: ожидалось целое число", key));
        }
        return FromJson<K>(parsed);
    }
}

// Converts one JSON value to T. null gives T's zero value (an absent list is an empty one),
// except for optional<T>, where it gives nullopt. Other mismatches throw with a Russian text.
template <typename T>
T FromJson(const json& j) {
    if constexpr (IsOptional<T>::value) {
        if (j.is_null()) return std::nullopt;
        return FromJson<typename T::value_type>(j);
    } else if constexpr (std::is_same_v<T, json>) {
        return j;
    } else {
        if (j.is_null()) return T{};
        if constexpr (requires { TextForm<T>::Parse(std::string_view{}); }) {
            if (j.is_string()) {
                auto parsed = TextForm<T>::Parse(j.get_ref<const std::string&>());
                if (!parsed) throw Error(parsed.error().Text(), ErrorKind::BadArgument);
                return std::move(*parsed);
            }
        }
        if constexpr (std::is_same_v<T, std::string>) {
            if (!j.is_string()) Expected("ожидался текст", j);
            return j.get<std::string>();
        } else if constexpr (std::is_same_v<T, bool>) {
            if (!j.is_boolean()) Expected("ожидалось логическое значение", j);
            return j.get<bool>();
        } else if constexpr (std::is_integral_v<T>) {
            if (j.is_number_integer()) {
                if (j.is_number_unsigned()) {
                    auto u = j.get<uint64_t>();
                    if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
                        ThrowArg("целое число вне допустимого диапазона");
                    }
                    return static_cast<T>(u);
                }
                auto v = j.get<int64_t>();
                if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
                    v > static_cast<int64_t>(std::numeric_limits<T>::max())) {
                    ThrowArg("целое число вне допустимого диапазона");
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
            Expected("ожидалось целое число", j);
        } else if constexpr (std::is_floating_point_v<T>) {
            if (!j.is_number()) Expected("ожидалось число", j);
            return j.get<T>();
        } else if constexpr (IsVector<T>::value) {
            if (!j.is_array()) Expected("ожидался список", j);
            T out;
            out.reserve(j.size());
            for (size_t i = 0; i < j.size(); ++i) {
                try {
                    out.push_back(FromJson<typename T::value_type>(j[i]));
                } catch (const Error& e) {
                    ThrowArg(fmt::format("элемент {}: {}", i + 1, e.Text()));
                }
            }
            return out;
        } else if constexpr (IsMap<T>::value) {
            if (!j.is_object()) Expected("ожидался объект", j);
            T out;
            for (const auto& [key, value] : j.items()) {
                auto k = MapKey<typename T::key_type>(key);
                try {
                    out[k] = FromJson<typename T::mapped_type>(value);
                } catch (const Error& e) {
                    ThrowArg(fmt::format("поле «{}»: {}", key, e.Text()));
                }
            }
            return out;
        } else {
            // A record or an enum: its from_json reads the JSON (records through Field).
            if constexpr (std::is_class_v<T>) {
                if (!j.is_object()) Expected("ожидался объект", j);
            }
            T out{};
            try {
                from_json(j, out);
            } catch (const json::exception& e) {
                ThrowArg(e.what());
            }
            if constexpr (requires { Checked<T>::Check(std::move(out)); }) {
                auto checked = Checked<T>::Check(std::move(out));
                if (!checked) throw Error(checked.error().Text(), ErrorKind::BadArgument);
                return std::move(*checked);
            } else {
                return out;
            }
        }
    }
}

// Reads one field of a record: a missing or null field keeps the member's own value unless
// it is required.
template <typename T>
void Field(const json& j, const char* key, T& member, bool required) {
    auto it = j.find(key);
    if (it == j.end() || (it->is_null() && !IsOptional<T>::value)) {
        if (required) ThrowArg(fmt::format("нет поля «{}»", key));
        return;
    }
    try {
        member = FromJson<T>(*it);
    } catch (const Error& e) {
        ThrowArg(fmt::format("поле «{}»: {}", key, e.Text()));
    }
}

// Whether a field left out of answers while empty has something to say.
template <typename T>
bool NotEmpty(const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        return v;
    } else if constexpr (std::is_enum_v<T>) {
        return true;
    } else if constexpr (std::is_arithmetic_v<T>) {
        return v != 0;
    } else if constexpr (IsOptional<T>::value) {
        return v.has_value();
    } else {
        return !v.empty();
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

// The rejection of a call whose arguments do not fit, naming the method.
Reply ArgumentRejection(const std::string& name, const std::string& text);

// "аргумент «name»" or "аргумент N" when the method's names are not known.
std::string ArgumentName(const char* name, size_t index);

template <typename... Args, typename Fn, size_t... I>
Reply InvokeTyped(const std::string& name, const std::array<const char*, sizeof...(Args)>& names,
                  const json& args, Fn& fn, std::index_sequence<I...>) {
    std::tuple<Args...> converted;
    try {
        (
            [&] {
                try {
                    std::get<I>(converted) = FromJson<Args>(args[I]);
                } catch (const Error& e) {
                    ThrowArg(fmt::format("{}: {}", ArgumentName(names[I], I), e.Text()));
                }
            }(),
            ...);
    } catch (const Error& e) {
        return ArgumentRejection(name, e.Text());
    }
    using Ret = decltype(fn(std::move(std::get<I>(converted))...));
    if constexpr (std::is_void_v<Ret>) {
        fn(std::move(std::get<I>(converted))...);
        return Reply{};
    } else {
        return ToReply(fn(std::move(std::get<I>(converted))...));
    }
}

}  // namespace detail

// An invoker for fn taking Args, decoded from the call's list by their names (for messages);
// a wrong count or shape is rejected with a Russian text before fn runs.
template <typename... Args, typename Fn>
Invoker Typed(std::string name, std::array<const char*, sizeof...(Args)> names, Fn fn) {
    return [name = std::move(name), names, fn = std::move(fn)](const json& args) mutable -> Reply {
        size_t got = args.is_array() ? args.size() : 0;
        if (got != sizeof...(Args)) {
            return detail::ArgumentRejection(
                name, fmt::format("ожидается аргументов: {}, получено: {}", sizeof...(Args), got));
        }
        return detail::InvokeTyped<Args...>(name, names, args, fn,
                                            std::index_sequence_for<Args...>{});
    };
}

// Binds obj->fn under object.method, its arguments named by position in messages.
template <typename Obj, typename Ret, typename... Args>
void Bind(Registry& reg, const std::string& object, const std::string& method, Obj* obj,
          Ret (Obj::*fn)(Args...)) {
    std::array<const char*, sizeof...(Args)> names{};
    reg.Add(object, method,
            Typed<std::decay_t<Args>...>(object + "." + method, names,
                                         [obj, fn](std::decay_t<Args>... a) -> decltype(auto) {
                                             return (obj->*fn)(std::move(a)...);
                                         }));
}

}  // namespace orvek::bridge
