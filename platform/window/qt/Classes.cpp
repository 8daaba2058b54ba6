#include "platform/window/Classes.h"

namespace platform {

TComponent::TComponent(TComponent* Owner)
    : FOwner(Owner)
{
}

TComponent::~TComponent() { DestroyComponents(); }

void TComponent::InsertComponent(std::unique_ptr<TComponent> Component)
{
    FComponents.push_back(std::move(Component));
}

void TComponent::DestroyComponents()
{
    // One at a time from the back, so a component may still look at its owner's others while
    // it goes.
    while (!FComponents.empty()) {
        std::unique_ptr<TComponent> Last = std::move(FComponents.back());
        FComponents.pop_back();
        Last.reset();
    }
}

}
