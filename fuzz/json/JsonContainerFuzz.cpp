// Any bytes go to the JSON container's parser as the text of a document.
// What parses is walked through every typed reader, written, and read back:
// the first round may normalise (-0.0 is written -0, which reads back as the
// whole number 0), but from the second round on the text must not change.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "utils/Exception.h"
#include "utils/json/JsonContainer.h"

using utils::json::JsonContainer;

namespace {

// What the walk met that decides how writing may go.
struct Findings {
    // A NaN or an infinity: writing fails, as the text would not be JSON.
    bool nonFinite = false;
    // A whole double from 2^63 up to 1e21 is written in plain digits, which
    // read back as an integer too large for INT64, so that text does not
    // parse again. The container's rules keep both sides as they are.
    bool wideWholeDouble = false;
};

template <typename T>
void tryRead(JsonContainer& node) {
    try {
        (void)node.getValue<T>();
    } catch (const utils::Exception&) {
    }
}

template <typename T>
void tryReadAll(JsonContainer& node) {
    try {
        if (node.getType() == JsonContainer::ARRAY) {
            (void)node.getValuesToVector<T>();
        } else {
            (void)node.getValuesToMap<T>();
        }
    } catch (const utils::Exception&) {
    }
}

void walk(JsonContainer& node, Findings& found) {
    const JsonContainer::Type type = node.getType();
    FUZZ_CHECK(node.isValue() == (type != JsonContainer::NULLT), "isValue agrees with the kind");
    tryRead<bool>(node);
    tryRead<std::string>(node);
    tryRead<double>(node);
    tryRead<float>(node);
    tryRead<long long>(node);
    tryRead<int>(node);
    switch (type) {
        case JsonContainer::DOUBLE: {
            const double value = node.getValue<double>();
            if (!std::isfinite(value)) {
                found.nonFinite = true;
            } else if (value == std::trunc(value) && std::fabs(value) >= 9223372036854775808.0 &&
                       std::fabs(value) < 1e21) {
                found.wideWholeDouble = true;
            }
            break;
        }
        case JsonContainer::STRING:
            (void)node.size();
            break;
        case JsonContainer::ARRAY: {
            const std::size_t size = node.size();
            tryReadAll<std::string>(node);
            tryReadAll<long long>(node);
            tryReadAll<bool>(node);
            for (unsigned i = 0; i < size; ++i) {
                JsonContainer element = node[i];
                walk(element, found);
            }
            // Past the end: a null of its own, the array left as it was.
            FUZZ_CHECK(node[static_cast<unsigned>(size)].getType() == JsonContainer::NULLT, "past the end is null");
            FUZZ_CHECK(node.size() == size, "indexing past the end adds nothing");
            break;
        }
        case JsonContainer::OBJECT: {
            const std::size_t size = node.size();
            std::vector<std::string> names;
            for (auto it = node.begin(); it != node.end(); ++it) {
                names.push_back(*it);
            }
            FUZZ_CHECK(names.size() == size, "the key walk meets every member once");
            tryReadAll<std::string>(node);
            tryReadAll<double>(node);
            tryReadAll<JsonContainer>(node);
            for (const std::string& name : names) {
                JsonContainer member = node[name];
                walk(member, found);
            }
            FUZZ_CHECK(node.size() == size, "indexing by present names adds nothing");
            break;
        }
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    JsonContainer document;
    try {
        document = JsonContainer::parseJson(text);
    } catch (const utils::Exception& e) {
        FUZZ_CHECK(e.message() == "Could not parse Json: " + text, "a parse failure names the whole input");
        return 0;
    }

    Findings found;
    walk(document, found);
    tryRead<JsonContainer>(document);

    std::string first;
    try {
        first = document.toJson();
    } catch (const std::runtime_error&) {
        FUZZ_CHECK(found.nonFinite, "writing fails only for a NaN or an infinity");
        return 0;
    }
    FUZZ_CHECK(!found.nonFinite, "a NaN or an infinity is never written");
    FUZZ_CHECK(document.contentToJson() == first, "the root's content is its text");
    FUZZ_CHECK(JsonContainer(document).toJson() == first, "a copy writes the same text");

    JsonContainer again;
    try {
        again = JsonContainer::parseJson(first);
    } catch (const utils::Exception&) {
        FUZZ_CHECK(found.wideWholeDouble, "written text reads back");
        return 0;
    }
    const std::string second = again.toJson();
    FUZZ_CHECK(JsonContainer::parseJson(second).toJson() == second, "the second round gives the same text");
    return 0;
}
