#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "reactNative/nativeModule/method/CallJSInterface.h"
#include "reactNative/nativeModule/method/MethodContainerInterface.h"
#include "reactNative/types/NativeToJSTypeMap.h"
#include "reactNative/types/TypeResolver.h"
#include "utils/Exception.h"
#include "utils/json/JsonContainer.h"

namespace reactNative {
namespace nativeModule {
namespace method {

// How one argument becomes a parameter value. Only the types listed here may
// be parameters of a JS method; any other type fails to compile.
template <typename P>
struct ParamConverter;

template <>
struct ParamConverter<long long> {
    static long long convert(utils::json::JsonContainer element, CallJSInterface*) {
        return element.getValue<long long>();
    }
};

template <>
struct ParamConverter<int> {
    static int convert(utils::json::JsonContainer element, CallJSInterface*) { return element.getValue<int>(); }
};

template <>
struct ParamConverter<bool> {
    static bool convert(utils::json::JsonContainer element, CallJSInterface*) { return element.getValue<bool>(); }
};

template <>
struct ParamConverter<std::string> {
    static std::string convert(utils::json::JsonContainer element, CallJSInterface*) {
        return element.getValue<std::string>();
    }
};

template <>
struct ParamConverter<utils::json::JsonContainer> {
    static utils::json::JsonContainer convert(utils::json::JsonContainer element, CallJSInterface*) {
        return element.getValue<utils::json::JsonContainer>();
    }
};

namespace detail {

template <typename Tuple, std::size_t... I>
void fillParamsTupleImpl(utils::json::JsonContainer& args, Tuple& params, CallJSInterface* callJS,
                         std::index_sequence<I...>) {
    // The braced list fixes left-to-right order, so element 0 is converted first.
    (void)args;
    (void)callJS;
    int order[] = {0, (std::get<I>(params) = ParamConverter<std::tuple_element_t<I, Tuple>>::convert(
                           args[static_cast<unsigned int>(I)], callJS),
                       0)...};
    (void)order;
}

}  // namespace detail

// Converts element i of the argument array into tuple element i, in order.
template <typename... Params>
void fillParamsTuple(utils::json::JsonContainer& args, std::tuple<Params...>& params, CallJSInterface* callJS) {
    detail::fillParamsTupleImpl(args, params, callJS, std::index_sequence_for<Params...>{});
}

template <typename R>
struct CallKindOf;
template <>
struct CallKindOf<void> {
    static constexpr int value = CALL_KIND_VOID;
};
template <>
struct CallKindOf<utils::json::JsonContainer> {
    static constexpr int value = CALL_KIND_JSON;
};

// Binds one JS method name to one operation of one module object. The
// arguments of the current call live in the container's own tuple, so one
// container must not be invoked by two threads at once.
template <typename T, typename R, typename... Args>
class MethodContainer : public MethodContainerInterface {
public:
    using Method = R (T::*)(Args...);

    MethodContainer(const std::string& name, T* module, Method method, CallJSInterface* callJS)
        : MethodContainerInterface(name), method_(method), module_(module), callJS_(callJS) {
        setCallKind(CallKindOf<R>::value);
    }

    ~MethodContainer() override = default;

    utils::json::JsonContainer invoke(utils::json::JsonContainer&& args) override {
        constexpr std::size_t expected = sizeof...(Args);
        const std::size_t count = args.size();
        if (count != expected) {
            throw utils::Exception("unable to invoke a method with " + std::to_string(count) +
                                   " parameters as it expects " + std::to_string(expected));
        }
        // Every argument is judged before any verdict counts, so that no
        // check is skipped after a refusal.
        std::array<bool, expected> accepted = checkArguments(args, std::index_sequence_for<Args...>{});
        for (bool ok : accepted) {
            if (!ok) {
                throw utils::Exception("unable to invoke a method with params " + args.toJson() +
                                       ", method accepts types: " +
                                       types::TypeResolver::getTypeNameImpl<Args...>());
            }
        }
        fillParamsTuple(args, params_, callJS_);
        return call(std::index_sequence_for<Args...>{});
    }

private:
    template <std::size_t... I>
    std::array<bool, sizeof...(Args)> checkArguments(utils::json::JsonContainer& args, std::index_sequence<I...>) {
        (void)args;
        return {{types::NativeToJSTypeMap::checkCompatibility(
            typeid(std::decay_t<Args>), args[static_cast<unsigned int>(I)].getType())...}};
    }

    // Texts and JSON values are moved out of the tuple; numbers and flags are
    // copied either way.
    template <std::size_t... I>
    utils::json::JsonContainer call(std::index_sequence<I...>) {
        if constexpr (std::is_void_v<R>) {
            (module_->*method_)(std::forward<Args>(std::get<I>(params_))...);
            return utils::json::JsonContainer();
        } else {
            return (module_->*method_)(std::forward<Args>(std::get<I>(params_))...);
        }
    }

    static_assert(std::is_void_v<R> || std::is_same_v<R, utils::json::JsonContainer>,
                  "a JS method returns nothing or a utils::json::JsonContainer");

    Method method_;
    T* module_;
    std::tuple<std::decay_t<Args>...> params_;
    CallJSInterface* callJS_;
};

}  // namespace method
}  // namespace nativeModule
}  // namespace reactNative
