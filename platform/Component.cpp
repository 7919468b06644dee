// Ownership of components: an owner destroys what it owns, newest first.

#include "platform/Component.h"

#include <algorithm>

namespace tonkarel::platform {

TComponent::TComponent(TComponent* Owner) : owner_(Owner) {
    if (owner_ != nullptr) owner_->owned_.push_back(this);
}

TComponent::~TComponent() {
    while (!owned_.empty()) {
        TComponent* child = owned_.back();
        owned_.pop_back();
        child->owner_ = nullptr;  // already off the list; it must not look for itself there
        delete child;
    }
    if (owner_ != nullptr) std::erase(owner_->owned_, this);
}

}  // namespace tonkarel::platform
