/*
 * Builds errors as chains of shared, constant nodes: wrapError puts a node with longer text before
 * the cause's node, and the queries walk inward from there.
 */
#include "common/error.h"

namespace tw {

const std::string& Error::message() const {
    // Static, so the returned reference stays valid for an empty error.
    static const std::string empty;
    return node_ ? node_->message : empty;
}

Error Error::cause() const {
    return node_ ? Error(node_->cause) : Error();
}

bool Error::is(const Error& target) const {
    // An empty target matches only an empty error.
    if (!target.node_) return !node_;
    for (auto n = node_; n; n = n->cause) {
        if (n == target.node_) return true;
    }
    return false;
}

uint32_t Error::rootCode() const {
    for (auto n = node_; n; n = n->cause) {
        if (n->code != 0) return n->code;
    }
    return 0;
}

Error makeError(std::string message, uint32_t code) {
    return Error(std::make_shared<const Error::Node>(Error::Node{std::move(message), nullptr, code}));
}

Error wrapError(std::string_view context, const Error& cause) {
    if (!cause) return Error();
    std::string text;
    text.reserve(context.size() + 2 + cause.message().size());
    text.append(context).append(": ").append(cause.message());
    // The wrapper's code is 0, so rootCode passes on to the cause: code 2, once wrapped, still
    // satisfies isNotExist.
    return Error(std::make_shared<const Error::Node>(Error::Node{std::move(text), cause.node_, 0}));
}

bool isNotExist(const Error& err) {
    auto code = err.rootCode();
    return code == kErrorFileNotFound || code == kErrorPathNotFound;
}

}  // namespace tw
