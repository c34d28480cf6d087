// What both shells speak with the page: a call is {"object", "method", "args"}; its answer is
// {"result": value} when it resolves with a value, {} when it resolves with none, and
// {"error": text} when it is rejected, with the error's "kind", the "file" it is about, its
// named "params" and "needsPassword" where they apply. Page assets go out with the content
// type of their name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/registry.h"
#include "shared/jsontext/jsontext.h"

namespace orvek::bridge {

struct CallRequest {
    std::string Object;
    std::string Method;
    json Args;  // as sent; the registry checks it is a list
};

// The answer to a message that is not a call.
inline constexpr const char* kNotACall = "сообщение не является вызовом метода";

// Deeper or larger JSON is refused before it is parsed, as every JSON from outside is.
inline constexpr int kMaxDepth = jsontext::kMaxDepth;
inline constexpr const char* kTooDeep = jsontext::kTooDeep;

// The JSON of a message from the page; fails with kTooDeep, jsontext::kTooLarge, or kNotACall
// when it is not JSON.
Result<json> ParseMessage(std::string_view text);

// The call in msg, or nothing when msg is not an object with text "object" and "method".
std::optional<CallRequest> ReadCall(const json& msg);

// The answer envelope of a reply.
json Envelope(Reply reply);

// Content type of a page asset by the ending of its name; text types carry their charset.
std::string_view ContentType(std::string_view path);

}  // namespace orvek::bridge
