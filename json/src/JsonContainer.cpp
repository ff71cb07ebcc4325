#include "utils/json/JsonContainer.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "JsonText.h"
#include "utils/Exception.h"

namespace utils {
namespace json {

using Json = nlohmann::json;

using detail::kindOf;

namespace {

const char kEmptiedHandle[] = "Operation on an emptied JsonContainer";

std::shared_ptr<ImplDetails> recordOn(std::shared_ptr<Json> root) {
    auto details = std::make_shared<ImplDetails>();
    details->node = root.get();
    details->root = std::move(root);
    return details;
}

std::shared_ptr<ImplDetails> recordOnNewDocument(Json value) {
    return recordOn(std::make_shared<Json>(std::move(value)));
}

// The node a value of each insertable type becomes.
template <typename T>
Json buildNode(const T& value) {
    using V = std::decay_t<T>;
    if constexpr (std::is_same_v<V, std::nullptr_t>) {
        return Json(nullptr);
    } else if constexpr (std::is_same_v<V, bool>) {
        return Json(value);
    } else if constexpr (std::is_same_v<V, int> || std::is_same_v<V, long long>) {
        return Json(static_cast<std::int64_t>(value));
    } else if constexpr (std::is_same_v<V, float> || std::is_same_v<V, double>) {
        return Json(static_cast<double>(value));
    } else if constexpr (std::is_same_v<V, std::string>) {
        return Json(value);
    } else if constexpr (std::is_same_v<V, const char*>) {
        if (value == nullptr) {
            throw utils::Exception("Attempting to insert a null text");
        }
        return Json(std::string(value));
    } else {
        static_assert(!std::is_same_v<V, V>, "type cannot be inserted");
    }
}

}  // namespace

// ---------------------------------------------------------------- handles

JsonContainer::JsonContainer() : impl_(recordOnNewDocument(Json())) {}

JsonContainer::JsonContainer(std::shared_ptr<ImplDetails> details) : impl_(std::move(details)) {}

JsonContainer::JsonContainer(const JsonContainer& other)
    : impl_(recordOnNewDocument(const_cast<JsonContainer&>(other).node())) {}

JsonContainer::JsonContainer(JsonContainer&& other) noexcept : impl_(std::move(other.impl_)) {}

ImplDetails& JsonContainer::details() {
    if (!impl_ || impl_->node == nullptr) {
        throw utils::Exception(kEmptiedHandle);
    }
    return *impl_;
}

Json& JsonContainer::node() {
    return *details().node;
}

JsonContainer JsonContainer::parseJson(const std::string& text) {
    auto root = std::make_shared<Json>();
    try {
        detail::parseDocument(text.data(), text.size(), *root);
    } catch (const detail::ParseError&) {
        throw utils::Exception("Could not parse Json: " + text);
    }
    return JsonContainer(recordOn(std::move(root)));
}

bool JsonContainer::tryParseJson(const std::string& text, JsonContainer& result) {
    auto root = std::make_shared<Json>();
    if (!detail::tryParseDocument(text.data(), text.size(), *root)) {
        return false;
    }
    result = JsonContainer(recordOn(std::move(root)));
    return true;
}

JsonContainer JsonContainer::createJsonArray() {
    return JsonContainer(recordOnNewDocument(Json::array()));
}

JsonContainer JsonContainer::createJsonObject() {
    return JsonContainer(recordOnNewDocument(Json::object()));
}

template <typename T>
JsonContainer JsonContainer::createJsonValue(T value) {
    return JsonContainer(recordOnNewDocument(buildNode(value)));
}

template JsonContainer JsonContainer::createJsonValue<long long>(long long);
template JsonContainer JsonContainer::createJsonValue<int>(int);
template JsonContainer JsonContainer::createJsonValue<double>(double);
template JsonContainer JsonContainer::createJsonValue<float>(float);
template JsonContainer JsonContainer::createJsonValue<bool>(bool);
template JsonContainer JsonContainer::createJsonValue<std::string>(std::string);

std::string JsonContainer::toJson() {
    std::string out;
    detail::writeDocument(node(), out);
    return out;
}

std::string JsonContainer::contentToJson() {
    ImplDetails& record = details();
    std::string out;
    detail::writeDocument(*record.root, out);
    return out;
}

JsonContainer::Type JsonContainer::getType() {
    return kindOf(node());
}

std::size_t JsonContainer::size() {
    Json& n = node();
    switch (kindOf(n)) {
        case ARRAY:
            return n.get_ref<Json::array_t&>().size();
        case OBJECT:
            return n.get_ref<Json::object_t&>().size();
        case STRING:
            return n.get_ref<Json::string_t&>().size();
        default:
            throw utils::Exception("Attempting to measure size of unsupported type and my type is " +
                                   typeToString(kindOf(n)));
    }
}

std::string JsonContainer::typeToString(Type type) {
    switch (type) {
        case NULLT:
            return "NULLT";
        case ARRAY:
            return "ARRAY";
        case BOOL:
            return "BOOL";
        case DOUBLE:
            return "DOUBLE";
        case INT64:
            return "INT64";
        case OBJECT:
            return "OBJECT";
        case STRING:
            return "STRING";
    }
    throw utils::Exception("Unknown JsonContainer type " + std::to_string(static_cast<int>(type)));
}

void JsonContainer::assertOperationAllowed(const std::string& operation, const Type& expected, const Type& actual) {
    if (expected != actual) {
        throw utils::Exception("Attempt Operation " + operation + " to non-" + typeToString(expected) + ", myType " +
                               typeToString(actual));
    }
}

// -------------------------------------------------------------- insertion

template <typename T>
void JsonContainer::insert(T& value) {
    Json& target = node();
    assertOperationAllowed(" Insert ", ARRAY, kindOf(target));
    if constexpr (std::is_same_v<std::decay_t<T>, JsonContainer>) {
        // Copied before appending: the argument may stand inside this array.
        Json copy = value.node();
        target.get_ref<Json::array_t&>().push_back(std::move(copy));
    } else {
        target.get_ref<Json::array_t&>().push_back(buildNode(value));
    }
}

template <typename T>
void JsonContainer::insert(T&& value) {
    static_assert(!std::is_reference_v<T>, "lvalues take the other form");
    insert<T>(static_cast<T&>(value));
    if constexpr (std::is_same_v<T, JsonContainer>) {
        value.impl_.reset();
    }
}

template <typename T>
void JsonContainer::insert(const std::string& key, T& value) {
    Json& target = node();
    assertOperationAllowed(" Insert ", OBJECT, kindOf(target));
    Json copy;
    if constexpr (std::is_same_v<std::decay_t<T>, JsonContainer>) {
        copy = value.node();
    } else {
        copy = buildNode(value);
    }
    // An existing member keeps its place and takes the new value.
    target.get_ref<Json::object_t&>()[key] = std::move(copy);
}

template <typename T>
void JsonContainer::insert(const std::string& key, T&& value) {
    static_assert(!std::is_reference_v<T>, "lvalues take the other form");
    insert<T>(key, static_cast<T&>(value));
    if constexpr (std::is_same_v<T, JsonContainer>) {
        value.impl_.reset();
    }
}

#define TESSALY_INSERT_LVALUE(T)                  \
    template void JsonContainer::insert<T>(T&); \
    template void JsonContainer::insert<T>(const std::string&, T&);
#define TESSALY_INSERT_RVALUE(T)                   \
    template void JsonContainer::insert<T>(T&&); \
    template void JsonContainer::insert<T>(const std::string&, T&&);

TESSALY_INSERT_LVALUE(JsonContainer)
TESSALY_INSERT_RVALUE(JsonContainer)
TESSALY_INSERT_LVALUE(std::nullptr_t)
TESSALY_INSERT_RVALUE(std::nullptr_t)
TESSALY_INSERT_LVALUE(bool)
TESSALY_INSERT_RVALUE(bool)
TESSALY_INSERT_LVALUE(int)
TESSALY_INSERT_RVALUE(int)
TESSALY_INSERT_LVALUE(long long)
TESSALY_INSERT_RVALUE(long long)
TESSALY_INSERT_LVALUE(float)
TESSALY_INSERT_RVALUE(float)
TESSALY_INSERT_LVALUE(double)
TESSALY_INSERT_RVALUE(double)
TESSALY_INSERT_LVALUE(std::string)
TESSALY_INSERT_RVALUE(std::string)
TESSALY_INSERT_LVALUE(const char*)

#undef TESSALY_INSERT_LVALUE
#undef TESSALY_INSERT_RVALUE

// --------------------------------------------------------------- indexing

JsonContainer JsonContainer::operator[](const std::string& key) & {
    ImplDetails& record = details();
    Json& n = *record.node;
    if (n.is_null()) {
        return JsonContainer();
    }
    assertOperationAllowed(" Access ", OBJECT, kindOf(n));
    auto child = std::make_shared<ImplDetails>();
    child->node = &n.get_ref<Json::object_t&>()[key];
    child->root = record.root;
    return JsonContainer(std::move(child));
}

JsonContainer&& JsonContainer::operator[](const std::string& key) && {
    ImplDetails& record = details();
    Json& n = *record.node;
    if (!n.is_null()) {
        assertOperationAllowed(" Access ", OBJECT, kindOf(n));
        record.node = &n.get_ref<Json::object_t&>()[key];
    }
    return std::move(*this);
}

JsonContainer JsonContainer::operator[](const unsigned int& index) & {
    ImplDetails& record = details();
    Json& n = *record.node;
    if (n.is_null()) {
        return JsonContainer();
    }
    assertOperationAllowed(" Access ", ARRAY, kindOf(n));
    auto& elements = n.get_ref<Json::array_t&>();
    if (index >= elements.size()) {
        return JsonContainer();
    }
    auto child = std::make_shared<ImplDetails>();
    child->node = &elements[index];
    child->root = record.root;
    return JsonContainer(std::move(child));
}

JsonContainer&& JsonContainer::operator[](const unsigned int& index) && {
    ImplDetails& record = details();
    Json& n = *record.node;
    if (!n.is_null()) {
        assertOperationAllowed(" Access ", ARRAY, kindOf(n));
        auto& elements = n.get_ref<Json::array_t&>();
        if (index < elements.size()) {
            record.node = &elements[index];
        } else {
            impl_ = recordOnNewDocument(Json());
        }
    }
    return std::move(*this);
}

// ------------------------------------------------------------- assignment

JsonContainer& JsonContainer::operator=(const JsonContainer& other) & {
    // Only a move may refill an emptied handle; a copy into one is refused
    // like every other use.
    ImplDetails& record = details();
    // The copy comes first, so a failed copy leaves this handle as it was.
    auto root = std::make_shared<Json>(const_cast<JsonContainer&>(other).node());
    record.node = root.get();
    record.root = std::move(root);
    return *this;
}

JsonContainer& JsonContainer::operator=(JsonContainer&& other) & {
    impl_ = std::move(other.impl_);
    return *this;
}

JsonContainer&& JsonContainer::operator=(const JsonContainer& other) && {
    Json& target = node();
    Json& source = const_cast<JsonContainer&>(other).node();
    if (&target != &source) {
        // Copied first: the source may lie above or below the target.
        Json copy = source;
        target = std::move(copy);
    }
    return std::move(*this);
}

JsonContainer&& JsonContainer::operator=(JsonContainer&& other) && {
    return std::move(*this) = static_cast<const JsonContainer&>(other);
}

// ----------------------------------------------------------- key iteration

struct ImplDetailsKeyIterator {
    Json::object_t* object = nullptr;
    Json::object_t::iterator position;

    bool atEnd() const { return position == object->end(); }
};

JsonContainer::KeyIterator::KeyIterator(std::shared_ptr<ImplDetails> details, Bound bound) {
    if (!details || details->node == nullptr) {
        throw utils::Exception(kEmptiedHandle);
    }
    Json& n = *details->node;
    assertOperationAllowed(" Iterator ", OBJECT, kindOf(n));
    auto state = std::make_shared<ImplDetailsKeyIterator>();
    state->object = &n.get_ref<Json::object_t&>();
    state->position = bound == BEGIN ? state->object->begin() : state->object->end();
    details_ = std::move(state);
}

JsonContainer::KeyIterator::KeyIterator(const KeyIterator& other)
    : details_(std::make_shared<ImplDetailsKeyIterator>(*other.details_)) {}

JsonContainer::KeyIterator& JsonContainer::KeyIterator::operator=(const KeyIterator& other) {
    if (this != &other) {
        details_ = std::make_shared<ImplDetailsKeyIterator>(*other.details_);
    }
    return *this;
}

JsonContainer::KeyIterator::~KeyIterator() = default;

bool JsonContainer::KeyIterator::operator==(KeyIterator other) {
    const bool thisAtEnd = details_->atEnd();
    const bool otherAtEnd = other.details_->atEnd();
    if (thisAtEnd || otherAtEnd) {
        return thisAtEnd && otherAtEnd;
    }
    // Iterators of different objects are compared by the member they reach.
    return &*details_->position == &*other.details_->position;
}

bool JsonContainer::KeyIterator::operator!=(KeyIterator other) {
    return !(*this == other);
}

JsonContainer::KeyIterator& JsonContainer::KeyIterator::operator++() {
    if (details_->atEnd()) {
        throw utils::Exception("Attempting to advance a key iterator past the end");
    }
    ++details_->position;
    return *this;
}

JsonContainer::KeyIterator JsonContainer::KeyIterator::operator++(int) {
    KeyIterator before(*this);
    ++*this;
    return before;
}

std::string JsonContainer::KeyIterator::operator*() {
    if (details_->atEnd()) {
        throw utils::Exception("Attempting to read a key iterator past the end");
    }
    return details_->position->first;
}

JsonContainer::KeyIterator JsonContainer::begin() {
    details();
    return KeyIterator(impl_, KeyIterator::BEGIN);
}

JsonContainer::KeyIterator JsonContainer::end() {
    details();
    return KeyIterator(impl_, KeyIterator::END);
}

}  // namespace json
}  // namespace utils
