#pragma once
// What the action tests share: a log of what receivers heard, a receiver that answers a fixed
// value and a reversible action on a target.

#include <string>
#include <utility>
#include <vector>
#include "framework/app/action.h"
#include "framework/core/message.h"

namespace actiontest {

inline std::vector<std::string> heard;

// Records what it is asked and answers a fixed value.
class Receiver : public CmObject {
public:
    Receiver(std::string name, int32_t answer) : name_(std::move(name)), answer_(answer) {}
    CmObject* clone() const override { return nullptr; }
    int32_t handleMessage(FMessage& message) override
    {
        auto* action = static_cast<GAction*>(message.getObject("Action"));
        heard.push_back(name_ + " " + std::to_string(message.id()) +
                        (action != nullptr ? " " + std::string(action->getName().text()) : ""));
        return answer_;
    }
private:
    std::string name_;

public:
    int32_t answer_;
};

inline GAction* reversibleAction(const char* title, CmObject* target)
{
    auto* action = new GAction("Edit", "Change");
    action->setTitle(title);
    action->setTarget(target);
    action->setReversible(true);
    return action;
}

}  // namespace actiontest
