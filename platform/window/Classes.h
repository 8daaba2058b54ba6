#pragma once

#include "platform/core/Graphics.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// An event handler: takes the sending object and returns nothing.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// A small set of enumeration values, written like the class library's sets: {biSystemMenu}.
template <class E> class TSet {
public:
    TSet() = default;
    TSet(std::initializer_list<E> Values)
    {
        for (E Value : Values)
            Bits |= Bit(Value);
    }
    bool Contains(E Value) const { return (Bits & Bit(Value)) != 0; }
    bool Empty() const { return Bits == 0; }
    bool operator==(const TSet&) const = default;

private:
    static unsigned Bit(E Value) { return 1u << static_cast<unsigned>(Value); }
    unsigned Bits = 0;
};

// An object that may own others: an owner destroys what it owns, last created first.
class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* Owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    std::string Name;

    // Takes ownership of Component; MakeComponent does this for every owned component.
    void InsertComponent(std::unique_ptr<TComponent> Component);
    // Destroys every owned component now, last created first; a control does this before its
    // window goes, so that nothing it owns outlives that window.
    void DestroyComponents();

private:
    TComponent* FOwner;
    std::vector<std::unique_ptr<TComponent>> FComponents;
};

// Creates a component owned by Owner and returns it; Owner destroys it.
template <class T, class... A> T* MakeComponent(TComponent* Owner, A&&... Args)
{
    auto Component = std::make_unique<T>(Owner, std::forward<A>(Args)...);
    T* Result = Component.get();
    Owner->InsertComponent(std::move(Component));
    return Result;
}

}
