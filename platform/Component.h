#pragma once
// The component model's roots: every object can be an event's Sender; a component may have an owner,
// which destroys it with itself.

#include <vector>

namespace tonkarel::platform {

class TObject {
public:
    virtual ~TObject() = default;
};

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* Owner);
    ~TComponent() override;  // destroys the components it owns, newest first
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }

private:
    TComponent* owner_;
    std::vector<TComponent*> owned_;
};

}  // namespace tonkarel::platform
