#include "reactNative/nativeModule/LaunchControllerInterface.h"
#include "reactNative/nativeModule/NativeModule.h"
#include "reactNative/types/NativeToJSTypeMap.h"
#include "reactNative/types/TypeResolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "utils/Exception.h"
#include "utils/json/JsonContainer.h"

using reactNative::nativeModule::NativeModule;
using reactNative::nativeModule::method::MethodAggregator;
using reactNative::nativeModule::method::MethodContainerInterface;
using reactNative::types::NativeToJSTypeMap;
using reactNative::types::TypeResolver;
using utils::json::JsonContainer;

namespace {

// One method of every signature the programs bind; each records its call.
// The second base is there because the launcher's module has one too.
class FakeModule : public NativeModule, public reactNative::nativeModule::LaunchControllerInterface {
public:
    std::string getName() override { return "Fake"; }
    bool loadBarrier() override { return true; }
    bool goBarrier() override { return true; }

    void aggregateMethods(MethodAggregator& aggregator) override {
        aggregator.addReactNativeMethod("changeSetting", &FakeModule::changeSetting);
        aggregator.addReactNativeMethod("changePreset", &FakeModule::changePreset);
        aggregator.addReactNativeMethod("saveNewPreset", &FakeModule::saveNewPreset);
        aggregator.addReactNativeMethod("updatePresetName", &FakeModule::updatePresetName);
        aggregator.addReactNativeMethod("changePresetVisibility", &FakeModule::changePresetVisibility);
        aggregator.addReactNativeMethod("getData", &FakeModule::getData);
        aggregator.addReactNativeMethod("switchToBackground", &FakeModule::switchToBackground);
        aggregator.addReactNativeMethod("emit", &FakeModule::emit);
        aggregator.addReactNativeMethod("reportLoadResult", &FakeModule::reportLoadResult);
    }

    void changeSetting(long long id, long long value) {
        calls.push_back("changeSetting(" + std::to_string(id) + "," + std::to_string(value) + ")");
    }
    void changePreset(long long id) { calls.push_back("changePreset(" + std::to_string(id) + ")"); }
    void saveNewPreset(std::string name) { calls.push_back("saveNewPreset(" + name + ")"); }
    void updatePresetName(long long id, std::string name) {
        calls.push_back("updatePresetName(" + std::to_string(id) + "," + name + ")");
    }
    void changePresetVisibility(long long id, bool visible) {
        calls.push_back("changePresetVisibility(" + std::to_string(id) + "," + (visible ? "true" : "false") + ")");
    }
    JsonContainer getData(std::string key) {
        calls.push_back("getData(" + key + ")");
        JsonContainer result = JsonContainer::createJsonObject();
        result.insert("key", key);
        return result;
    }
    void switchToBackground() { calls.push_back("switchToBackground()"); }
    void emit(std::string name, JsonContainer fields) { calls.push_back("emit(" + name + "," + fields.toJson() + ")"); }
    void reportLoadResult(int status) { calls.push_back("reportLoadResult(" + std::to_string(status) + ")"); }

    JsonContainer call(const std::string& method, const std::string& argsText) {
        for (const auto& container : getMethods()) {
            if (container->getName() == method) {
                return container->invoke(JsonContainer::parseJson(argsText));
            }
        }
        throw std::runtime_error("no method " + method);
    }

    std::vector<std::string> calls;
};

class MethodContainerTest : public ::testing::Test {
protected:
    void SetUp() override { module_.triggerAggregateMethods(); }
    FakeModule module_;
};

TEST_F(MethodContainerTest, KeepsTheOrderAndCallKindOfEachMethod) {
    std::vector<std::string> names;
    std::vector<int> kinds;
    for (const auto& container : module_.getMethods()) {
        names.push_back(container->getName());
        kinds.push_back(container->getCallKind());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"changeSetting", "changePreset", "saveNewPreset", "updatePresetName",
                                               "changePresetVisibility", "getData", "switchToBackground", "emit",
                                               "reportLoadResult"}));
    EXPECT_EQ(kinds, (std::vector<int>{0, 0, 0, 0, 0, 2, 0, 0, 0}));
}

struct GoodCall {
    const char* method;
    const char* args;
    const char* call;
    const char* result;
};

TEST_F(MethodContainerTest, ConvertsArgumentsAndReturnsTheResult) {
    const GoodCall cases[] = {
        {"changeSetting", "[3,4]", "changeSetting(3,4)", "null"},
        // A floating-point number is taken to the nearest whole number.
        {"changeSetting", "[2.6,-2.5]", "changeSetting(3,-3)", "null"},
        {"changePreset", "[7]", "changePreset(7)", "null"},
        {"saveNewPreset", "[\"mine\"]", "saveNewPreset(mine)", "null"},
        {"updatePresetName", "[1,\"x y\"]", "updatePresetName(1,x y)", "null"},
        {"changePresetVisibility", "[2,false]", "changePresetVisibility(2,false)", "null"},
        {"getData", "[\"fonts\"]", "getData(fonts)", "{\"key\":\"fonts\"}"},
        {"switchToBackground", "[]", "switchToBackground()", "null"},
        {"emit", "[\"open\",{\"a\":[1,2.5]}]", "emit(open,{\"a\":[1,2.5]})", "null"},
        {"reportLoadResult", "[1073741824]", "reportLoadResult(1073741824)", "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + c.args);
        module_.calls.clear();
        JsonContainer result = module_.call(c.method, c.args);
        EXPECT_EQ(result.toJson(), c.result);
        EXPECT_EQ(module_.calls, std::vector<std::string>{c.call});
    }
}

struct Refusal {
    const char* method;
    const char* args;
    const char* text;
};

TEST_F(MethodContainerTest, RefusesWrongCountsAndKindsWithoutCalling) {
    const Refusal cases[] = {
        {"switchToBackground", "[1]", "unable to invoke a method with 1 parameters as it expects 0"},
        {"changePreset", "[1,2]", "unable to invoke a method with 2 parameters as it expects 1"},
        {"changeSetting", "[]", "unable to invoke a method with 0 parameters as it expects 2"},
        {"reportLoadResult", "[0,0]", "unable to invoke a method with 2 parameters as it expects 1"},
        // First, last and both arguments refused give the same verdict.
        {"updatePresetName", "[\"a\",\"b\"]",
         "unable to invoke a method with params [\"a\",\"b\"], method accepts types: long long, std::string"},
        {"updatePresetName", "[1,2]",
         "unable to invoke a method with params [1,2], method accepts types: long long, std::string"},
        {"updatePresetName", "[true,null]",
         "unable to invoke a method with params [true,null], method accepts types: long long, std::string"},
        {"changePresetVisibility", "[1,\"yes\"]",
         "unable to invoke a method with params [1,\"yes\"], method accepts types: long long, bool"},
        {"emit", "[5,{}]",
         "unable to invoke a method with params [5,{}], method accepts types: std::string, utils::json::JsonContainer"},
        {"reportLoadResult", "[\"0\"]", "unable to invoke a method with params [\"0\"], method accepts types: int"},
        {"getData", "[[]]", "unable to invoke a method with params [[]], method accepts types: std::string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + c.args);
        module_.calls.clear();
        try {
            module_.call(c.method, c.args);
            ADD_FAILURE() << "no refusal";
        } catch (const utils::Exception& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
        EXPECT_TRUE(module_.calls.empty());
    }
}

TEST_F(MethodContainerTest, ConversionFailureLeavesTheOperationUncalled) {
    // The first argument converts; the second is accepted as a number but
    // has no 64-bit value.
    try {
        module_.call("changeSetting", "[1,1e300]");
        ADD_FAILURE() << "no failure";
    } catch (const utils::Exception& e) {
        EXPECT_NE(std::string(e.what()).find("Attempting to convert to int64_t"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(module_.calls.empty());
}

TEST_F(MethodContainerTest, ExceptionOfTheOperationPassesThrough) {
    struct Throwing : NativeModule {
        std::string getName() override { return "Throwing"; }
        void aggregateMethods(MethodAggregator& aggregator) override {
            aggregator.addReactNativeMethod("fail", &Throwing::fail);
        }
        void fail(std::string text) { throw utils::Exception(text); }
    } module;
    module.triggerAggregateMethods();
    try {
        module.invoke(0, JsonContainer::parseJson("[\"broken\"]"), 0);
        ADD_FAILURE() << "no exception";
    } catch (const utils::Exception& e) {
        EXPECT_STREQ(e.what(), "broken");
    }
    EXPECT_THROW(module.invoke(1, JsonContainer::parseJson("[]"), 0), utils::Exception);
}

TEST_F(MethodContainerTest, RefusesToBindAMethodOfAnotherClass) {
    struct Other : NativeModule {
        std::string getName() override { return "Other"; }
        void op() {}
    };
    struct Binder : NativeModule {
        std::string getName() override { return "Binder"; }
        void aggregateMethods(MethodAggregator& aggregator) override {
            aggregator.addReactNativeMethod("op", &Other::op);
        }
    } module;
    EXPECT_THROW(module.triggerAggregateMethods(), utils::Exception);
}

TEST(TypeResolverTest, NamesTypesAsMessagesShowThem) {
    EXPECT_EQ((TypeResolver::getTypeNameImpl<long long, bool, std::string, JsonContainer, int>()),
              "long long, bool, std::string, utils::json::JsonContainer, int");
    EXPECT_EQ(TypeResolver::getTypeNameImpl<>(), "");
    EXPECT_EQ(TypeResolver::getTypeName(typeid(double)), "double");
    EXPECT_EQ(TypeResolver::getTypeName(typeid(std::vector<int>)), "std::vector<int, std::allocator<int> >");
}

TEST(NativeToJSTypeMapTest, AcceptsTheKindsOfItsTable) {
    using T = JsonContainer::Type;
    const T all[] = {JsonContainer::NULLT, JsonContainer::ARRAY, JsonContainer::BOOL, JsonContainer::DOUBLE,
                     JsonContainer::INT64, JsonContainer::OBJECT, JsonContainer::STRING};
    struct Row {
        const std::type_info& type;
        std::vector<T> accepted;
    };
    const Row rows[] = {
        {typeid(long long), {JsonContainer::DOUBLE, JsonContainer::INT64}},
        {typeid(int), {JsonContainer::DOUBLE, JsonContainer::INT64}},
        {typeid(bool), {JsonContainer::BOOL}},
        {typeid(std::string), {JsonContainer::STRING}},
        {typeid(JsonContainer), {all, all + 7}},
        {typeid(double), {}},
    };
    for (const auto& row : rows) {
        for (T kind : all) {
            bool expected = std::find(row.accepted.begin(), row.accepted.end(), kind) != row.accepted.end();
            EXPECT_EQ(NativeToJSTypeMap::checkCompatibility(row.type, kind), expected)
                << row.type.name() << " " << JsonContainer::typeToString(kind);
        }
    }
}

}  // namespace
