/*
 * Finds a bound method by object and name, screens its arguments and turns the outcome into a
 * Reply. Call only posts CallNow to the shared task runner, so both ways of calling give the same
 * replies. Nothing here takes a lock, so DeclareObject and Add must be finished before calls run
 * on other threads.
 */
#include "bridge/registry.h"

#include <algorithm>
#include <exception>

#include "shared/tasks/tasks.h"

namespace orvek::bridge {

namespace detail {

void ThrowArg(const std::string& text) {
    throw Error(text, ErrorKind::BadArgument);
}

std::string NotOneOf(const std::string& text, std::initializer_list<const char*> allowed) {
    std::string list;
    // The separator depends on whether list is still empty, so "x" against "a" and "b" ends in
    // "«a», «b»" with no leading comma.
    for (const char* a : allowed) list += fmt::format("{}«{}»", list.empty() ? "" : ", ", a);
    return fmt::format("«{}» не из допустимых значений: {}", text, list);
}

Reply ArgumentRejection(const std::string& name, const std::string& text) {
    Reply r{false, std::nullopt, fmt::format("{}: {}", name, text)};
    r.Kind = std::string(KindName(ErrorKind::BadArgument));
    return r;
}

std::string ArgumentName(const char* name, size_t index) {
    // Bind passes null names, so its methods take this branch; index 0 is reported as argument 1.
    if (name == nullptr || *name == '\0') return fmt::format("аргумент {}", index + 1);
    return fmt::format("аргумент «{}»", name);
}

}  // namespace detail

namespace {

// True when a text anywhere in j (keys included) holds a NUL character.
bool HasNul(const json& j) {
    if (j.is_string()) return j.get_ref<const std::string&>().find('\0') != std::string::npos;
    if (j.is_array()) return std::any_of(j.begin(), j.end(), HasNul);
    if (j.is_object()) {
        for (const auto& [k, v] : j.items()) {
            if (k.find('\0') != std::string::npos || HasNul(v)) return true;
        }
    }
    return false;
}

}  // namespace

std::string Dump(const json& j) {
    // -1 keeps the output on one line and false leaves non-ASCII text unescaped.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

void Registry::DeclareObject(const std::string& object) {
    if (std::find(objects_.begin(), objects_.end(), object) == objects_.end()) {
        objects_.push_back(object);
    }
}

void Registry::Add(const std::string& object, const std::string& method, Invoker invoker) {
    DeclareObject(object);
    // Adding the same pair again replaces the earlier invoker.
    methods_[{object, method}] = std::move(invoker);
}

// Names come out sorted, because the map is ordered by its key; an unknown object gives an empty
// list.
std::vector<std::string> Registry::Methods(const std::string& object) const {
    std::vector<std::string> out;
    for (const auto& [key, _] : methods_) {
        if (key.first == object) out.push_back(key.second);
    }
    return out;
}

Reply Registry::CallNow(const std::string& object, const std::string& method,
                        const json& args) const {
    auto it = methods_.find({object, method});
    if (it == methods_.end()) {
        // An object declared without methods is known, so the message blames the method and not
        // the object.
        bool known = std::find(objects_.begin(), objects_.end(), object) != objects_.end();
        Reply r{false, std::nullopt,
                known ? "нет метода " + object + "." + method : "нет объекта " + object};
        r.Kind = std::string(KindName(ErrorKind::BadArgument));
        return r;
    }
    // null passes as "no arguments"; the invokers made by Typed count it as zero.
    if (!args.is_array() && !args.is_null()) {
        return detail::ArgumentRejection(object + "." + method, "аргументы должны быть списком");
    }
    // The system cuts a path at a NUL, after every check made on the whole text: such text
    // is refused before any method sees it.
    for (size_t i = 0; args.is_array() && i < args.size(); ++i) {
        if (HasNul(args[i])) {
            return detail::ArgumentRejection(
                object + "." + method,
                "аргумент " + std::to_string(i + 1) + ": в тексте есть нулевой символ");
        }
    }
    try {
        return it->second(args);
    } catch (const std::exception& e) {
        // A library exception that escaped a method: report it rather than end the process.
        Reply r{false, std::nullopt, object + "." + method + ": " + e.what()};
        r.Kind = std::string(KindName(ErrorKind::Internal));
        return r;
    } catch (const Error& e) {
        return Rejection(e);
    }
}

Reply Rejection(const Error& e) {
    Reply r{false, std::nullopt, e.Text()};
    r.File = e.Subject();
    r.Kind = std::string(KindName(e.Kind()));
    if (e.Is(ErrorKind::WrongPassword) && !r.File.empty()) {
        // A file named with it has not been opened yet: the page asks for its password.
        r.NeedsPassword = r.File;
        r.Kind = "needs-password";
    }
    // Params starts as null and turns into an object at the first key, so an error without named
    // values leaves it null and Envelope omits it.
    for (const auto& [key, value] : e.Params()) r.Params[key] = value;
    return r;
}

void Registry::Call(const std::string& object, const std::string& method, json args,
                    ReplyFn done) const {
    // The names are copied because the caller's references may be gone when the task runs. The
    // registry itself is held by plain pointer and must outlive its posted calls; done runs on the
    // task's thread.
    tasks::Runner::Shared().Post([this, object, method, args = std::move(args),
                                  done = std::move(done)] { done(CallNow(object, method, args)); });
}

}  // namespace orvek::bridge
