#include "bridge/registry.h"

#include <algorithm>
#include <exception>

#include "shared/tasks/tasks.h"

namespace orvek::bridge {

namespace detail {

void ThrowArg(const std::string& text) {
    throw Error(text, ErrorKind::BadArgument);
}

}  // namespace detail

std::string Dump(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

void Registry::DeclareObject(const std::string& object) {
    if (std::find(objects_.begin(), objects_.end(), object) == objects_.end()) {
        objects_.push_back(object);
    }
}

void Registry::Add(const std::string& object, const std::string& method, Invoker invoker) {
    DeclareObject(object);
    methods_[{object, method}] = std::move(invoker);
}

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
        bool known = std::find(objects_.begin(), objects_.end(), object) != objects_.end();
        return Reply{
            false, std::nullopt,
            known ? "unknown method " + object + "." + method : "unknown object " + object};
    }
    if (!args.is_array() && !args.is_null()) {
        return Reply{false, std::nullopt, object + "." + method + ": arguments must be a list"};
    }
    try {
        return it->second(args);
    } catch (const std::exception& e) {
        // A library exception that escaped a method: report it rather than end the process.
        return Reply{false, std::nullopt, object + "." + method + ": " + e.what()};
    } catch (const Error& e) {
        return Reply{false, std::nullopt, e.Text()};
    }
}

void Registry::Call(const std::string& object, const std::string& method, json args,
                    ReplyFn done) const {
    tasks::Runner::Shared().Post([this, object, method, args = std::move(args),
                                  done = std::move(done)] { done(CallNow(object, method, args)); });
}

}  // namespace orvek::bridge
