#pragma once

#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "utils/Exception.h"
#include "utils/json/JsonContainer.h"

namespace PagoraIpc {

// A bound handler whose arguments arrive as one JSON array.
class MethodContainerInterface {
public:
    virtual void invoke(utils::json::JsonContainer&& args) = 0;
    virtual ~MethodContainerInterface() = default;
};

// Calls a member function of an object it does not own with the elements of
// the array, each read as the decayed type of its parameter. Compiled into
// the program that binds, so any member function signature of int and
// std::string parameters can be bound.
template <class T, class R, class... Args>
class MethodContainer : public MethodContainerInterface {
public:
    using Method = R (T::*)(Args...);

    MethodContainer(T* object, Method method) : method_(method), object_(object) {}

    void invoke(utils::json::JsonContainer&& args) override {
        const std::size_t count = args.size();
        if (count != sizeof...(Args)) {
            throw utils::Exception("unable to invoke a method with " + std::to_string(count) +
                                   " parameters as it expects " + std::to_string(sizeof...(Args)));
        }
        read(args, std::index_sequence_for<Args...>{});
        call(std::index_sequence_for<Args...>{});
    }

private:
    template <std::size_t... I>
    void read([[maybe_unused]] utils::json::JsonContainer& args, std::index_sequence<I...>) {
        ((std::get<I>(arguments_) =
              args[static_cast<unsigned int>(I)].template getValue<std::decay_t<Args>>()),
         ...);
    }

    template <std::size_t... I>
    void call(std::index_sequence<I...>) {
        (object_->*method_)(std::move(std::get<I>(arguments_))...);
    }

    Method method_;
    T* object_;
    std::tuple<std::decay_t<Args>...> arguments_;
};

namespace detail {

// One letter per handler parameter: "i" for int, "s" for std::string; the
// bus callbacks read the event's parameters by these letters.
template <class A>
constexpr char signatureLetter() {
    using D = std::decay_t<A>;
    static_assert(std::is_same<D, int>::value || std::is_same<D, std::string>::value,
                  "bus handlers take only int and std::string parameters");
    return std::is_same<D, int>::value ? 'i' : 's';
}

template <class... Args>
std::string signatureOf() {
    return std::string{signatureLetter<Args>()...};
}

}  // namespace detail

}  // namespace PagoraIpc
