#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace utils {
namespace json {

// The shared record behind a handle: the node the handle stands on and the
// owner of the document that node belongs to. A handle deep inside a document
// therefore keeps the whole document alive.
struct ImplDetails {
    nlohmann::json* node = nullptr;
    std::shared_ptr<nlohmann::json> root;
};

// Position of a key iterator inside one object; opaque to users.
struct ImplDetailsKeyIterator;

// A handle onto one node of a JSON document. Copies are deep; child handles
// taken with operator[] share the document. A handle emptied by a move may
// only be destroyed or move-assigned to.
class JsonContainer {
public:
    // The numbers cross process boundaries (argument kinds are checked by
    // them), so they must never change.
    enum Type {
        NULLT = 0,
        ARRAY = 1,
        BOOL = 2,
        DOUBLE = 3,
        INT64 = 4,
        OBJECT = 5,
        STRING = 6,
    };

    // Walks the member names of one object. It reads the object node directly
    // and does not keep the document alive.
    class KeyIterator {
    public:
        enum Bound {
            BEGIN = 0,
            END = 1,
        };

        KeyIterator(std::shared_ptr<ImplDetails> details, Bound bound);
        KeyIterator(const KeyIterator& other);
        // Two iterators never share a position, so assignment copies it too.
        KeyIterator& operator=(const KeyIterator& other);
        virtual ~KeyIterator();

        bool operator==(KeyIterator other);
        bool operator!=(KeyIterator other);
        KeyIterator& operator++();
        KeyIterator operator++(int);
        std::string operator*();

    private:
        std::shared_ptr<ImplDetailsKeyIterator> details_;
    };

    JsonContainer();
    explicit JsonContainer(std::shared_ptr<ImplDetails> details);
    JsonContainer(const JsonContainer& other);
    JsonContainer(JsonContainer&& other) noexcept;
    // Inline on purpose: every user compiles its own copy.
    virtual ~JsonContainer() {}

    // Factories; each returns a handle on the root of a new document.
    // parseJson throws utils::Exception for text that is not JSON;
    // tryParseJson returns false instead and leaves `result` unchanged.
    static JsonContainer parseJson(const std::string& text);
    static bool tryParseJson(const std::string& text, JsonContainer& result);
    static JsonContainer createJsonArray();
    static JsonContainer createJsonObject();
    // T: long long, int, double, float, bool, std::string.
    template <typename T>
    static JsonContainer createJsonValue(T value);

    std::string toJson();
    std::string contentToJson();

    Type getType();
    std::size_t size();
    static std::string typeToString(Type type);
    static void assertOperationAllowed(const std::string& operation, const Type& expected, const Type& actual);

    // Insertion. T: JsonContainer, std::nullptr_t, bool, int, long long,
    // float, double, std::string, and const char* for the T& forms only.
    template <typename T>
    void insert(T& value);
    template <typename T>
    void insert(T&& value);
    template <typename T>
    void insert(const std::string& key, T& value);
    template <typename T>
    void insert(const std::string& key, T&& value);

    // Typed reading. T: JsonContainer, bool, std::string, float, double,
    // long long, int.
    bool isValue();
    template <typename T>
    T getValue();
    template <typename T>
    T getValue(T defaultValue);
    template <typename T>
    std::vector<T> getValuesToVector();
    template <typename T>
    std::unordered_map<std::string, T> getValuesToMap();

    // Indexing: the lvalue forms give a new handle on the child, the rvalue
    // forms move this handle down to the child.
    JsonContainer operator[](const std::string& key) &;
    JsonContainer&& operator[](const std::string& key) &&;
    JsonContainer operator[](const unsigned int& index) &;
    JsonContainer&& operator[](const unsigned int& index) &&;

    // On a named handle: detach (deep copy) or take over the other record.
    JsonContainer& operator=(const JsonContainer& other) &;
    JsonContainer& operator=(JsonContainer&& other) &;
    // On a temporary: write the other value into this node, in place.
    JsonContainer&& operator=(const JsonContainer& other) &&;
    JsonContainer&& operator=(JsonContainer&& other) &&;

    KeyIterator begin();
    KeyIterator end();

private:
    ImplDetails& details();
    nlohmann::json& node();

    std::shared_ptr<ImplDetails> impl_;
};

}  // namespace json
}  // namespace utils
