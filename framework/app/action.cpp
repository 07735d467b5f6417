/*
 * Runs user commands as trees of action objects that can be done, undone and redone, and asks the
 * parts of the program in turn who will handle them. perform and isEnabled send a message carrying
 * the action along the route, while doIt, undo and redo recurse through the sub-actions and then
 * message the action's own target directly. Parameters travel with the action as named attributes,
 * each holding an object, counted or not, or an integer. The handler list behind the last step of
 * the route is one static list shared by the whole process, with no lock around it.
 */
#include "framework/app/action.h"

#include <cstring>
#include <iomanip>
#include "framework/app/application.h"
#include "framework/core/class_registry.h"
#include "framework/core/container.h"
#include "framework/core/controller.h"
#include "framework/core/message.h"
#include "framework/ui/windows/desktop.h"

CM_DEFINE_CLASS(GActionAttribute, 0);
CM_DEFINE_CLASS(GAction, 0);

// ---- GActionAttribute

GActionAttribute::GActionAttribute() = default;

// The retain flag is stored even for a null object: the flags are then 2 | 1 = 3, and an object
// set later through setObject is counted.
GActionAttribute::GActionAttribute(const char* name, CmObject* object, bool retain)
    : name_(name != nullptr ? name : ""), object_(object),
      flags_(uint16_t(kObject | (retain ? kRetains : 0)))
{
    if (retain && object_ != nullptr)
        object_->addRef();
}

GActionAttribute::GActionAttribute(const char* name, int32_t value)
    : name_(name != nullptr ? name : ""), int_(value), flags_(kInteger)
{
}

// The flags are copied too, so a copy of a retaining attribute needs a reference of its own; both
// destructors release one.
GActionAttribute::GActionAttribute(const GActionAttribute& other)
    : CmObject(other), name_(other.name_), object_(other.object_), int_(other.int_),
      flags_(other.flags_)
{
    if ((flags_ & kRetains) != 0 && object_ != nullptr)
        object_->addRef();
}

GActionAttribute::~GActionAttribute()
{
    if ((flags_ & kRetains) != 0 && object_ != nullptr)
        object_->release();
}

void GActionAttribute::setObject(CmObject* object)
{
    // The new object gains its reference before the old one loses its own, so setting the object
    // already held cannot drop its count to zero in between.
    if ((flags_ & kRetains) != 0) {
        if (object != nullptr)
            object->addRef();
        if (object_ != nullptr)
            object_->release();
    }
    object_ = object;
    if ((flags_ & kObject) == 0)
        flags_ = kObject;  // an integer attribute given an object holds it unretained
}

void GActionAttribute::setInt(int32_t value)
{
    // The release has to come before the flags are overwritten, since they alone tell that a
    // reference is held. Afterwards the retain bit is gone, so an object set later is held
    // uncounted.
    if ((flags_ & kRetains) != 0 && object_ != nullptr)
        object_->release();
    object_ = nullptr;
    int_ = value;
    flags_ = kInteger;
}

std::ostream& GActionAttribute::printOn(std::ostream& stream) const
{
    stream << "Action Attribute - " << name_.text();
    if (!isObject()) {
        // The cast prints negative values as their 32-bit pattern, -1 as 0xffffffff. The stream is
        // put back to decimal for whatever is printed next.
        stream << ": 0x" << std::hex << uint32_t(int_) << std::dec;
    } else if (object_ != nullptr) {
        stream << '\n';
        object_->printOn(stream);
    }
    return stream;
}

// ---- GAction

GAction::GAction() = default;

GAction::GAction(const char* category, const char* name)
    : category_(category != nullptr ? category : ""), name_(name != nullptr ? name : "")
{
    attributes_.setOwnsObjects(true);
    subActions_.setOwnsObjects(true);
}

GAction::GAction(const GAction& other)
    : FShared(other), reversible_(other.reversible_), target_(other.target_),
      title_(other.title_), category_(other.category_), name_(other.name_),
      attributes_(other.attributes_), subActions_(other.subActions_)
{
}

GAction::~GAction() = default;

// Each attribute goes through its copy constructor, so a retained object is shared by both actions
// with one reference for each, not duplicated. Title, target, reversible flag and sub-actions
// start out empty in the result.
GAction* GAction::copy() const
{
    auto* action = new GAction(category_.text(), name_.text());
    CmIteratorRef it(attributes_.makeIterator());
    while (!it->isDone()) {
        auto* attribute = static_cast<GActionAttribute*>(it->next());
        action->attributes_.append(new GActionAttribute(*attribute));
    }
    return action;
}

std::ostream& GAction::printOn(std::ostream& stream) const
{
    stream << "Action " << category_.text() << "-" << name_.text() << " " << title_.text();
    if (reversible_)
        stream << " Reversible";
    stream << '\n';
    if (target_ != nullptr) {
        stream << "Action Target ";
        target_->printOn(stream);
    } else {
        stream << "No Action Target\n";
    }
    attributes_.printOn(stream);
    subActions_.printOn(stream);
    return stream;
}

// Names compare exactly, case included. Adding does not check for duplicates, so a second
// attribute of the same name stays hidden behind the first until that one is removed.
GActionAttribute* GAction::attributeNamed(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    CmIteratorRef it(attributes_.makeIterator());
    while (!it->isDone()) {
        auto* attribute = static_cast<GActionAttribute*>(it->next());
        if (std::strcmp(attribute->getName().text(), name) == 0)
            return attribute;
    }
    return nullptr;
}

bool GAction::addAttribute(const char* name, CmObject* object, bool retain)
{
    return attributes_.append(new GActionAttribute(name, object, retain));
}

bool GAction::setObjectAttribute(const char* name, CmObject* object)
{
    // An existing attribute keeps its own way of holding: one added without retain stays
    // uncounted, so the caller must keep the new object alive.
    if (GActionAttribute* attribute = attributeNamed(name)) {
        attribute->setObject(object);
        return true;
    }
    return addAttribute(name, object, true);
}

CmObject* GAction::getAttribute(const char* name) const
{
    GActionAttribute* attribute = attributeNamed(name);
    // Null can mean that the name is missing, that the attribute holds an integer or that its
    // object is null.
    return attribute != nullptr ? attribute->getObject() : nullptr;
}

bool GAction::addIntAttribute(const char* name, int32_t value)
{
    return attributes_.append(new GActionAttribute(name, value));
}

bool GAction::setIntAttribute(const char* name, int32_t value)
{
    if (GActionAttribute* attribute = attributeNamed(name)) {
        attribute->setInt(value);
        return true;
    }
    return addIntAttribute(name, value);
}

int32_t GAction::getIntAttribute(const char* name) const
{
    GActionAttribute* attribute = attributeNamed(name);
    return attribute != nullptr ? attribute->getInt() : 0;
}

bool GAction::removeAttribute(const char* name)
{
    GActionAttribute* attribute = attributeNamed(name);
    return attribute != nullptr && attributes_.remove(attribute);
}

void GAction::removeAllAttributes()
{
    attributes_.removeAll();
}

bool GAction::addSubAction(GAction* action)
{
    return subActions_.append(action);
}

bool GAction::removeSubAction(GAction* other)
{
    if (subActions_.count() == 0 || other == nullptr)
        return false;
    // A direct child is removed at once, with no pruning at this level; the search goes deeper
    // only when other is not among the direct children.
    if (subActions_.containsPtr(other))
        return subActions_.remove(other);
    CmIteratorRef it(subActions_.makeIterator());
    while (!it->isDone()) {
        auto* sub = static_cast<GAction*>(it->next());
        if (sub->removeSubAction(other)) {
            // Each level prunes its own child as the recursion returns. With A > B > C and no
            // targets, removing C from A finds it in B, and B then goes from A; had B a target, it
            // would stay. The iterator is not used after the removal, because the method returns
            // straight away.
            if (!sub->hasTarget())
                subActions_.remove(sub);
            return true;
        }
    }
    return false;
}

void GAction::collectSubActions(CmContainer& out) const
{
    CmIteratorRef it(subActions_.makeIterator());
    while (!it->isDone()) {
        auto* sub = static_cast<GAction*>(it->next());
        out.add(sub);
        sub->collectSubActions(out);
    }
}

int32_t GAction::countSubActions(bool deep) const
{
    // With two sub-actions, one of which has three of its own, the shallow count is 2 and the deep
    // count is 2 + 3 = 5.
    int32_t total = subActions_.count();
    if (deep) {
        CmIteratorRef it(subActions_.makeIterator());
        while (!it->isDone())
            total += static_cast<GAction*>(it->next())->countSubActions(true);
    }
    return total;
}

// Tests a sub-action before those below it, and never tests this action itself; hasTarget and
// involves therefore check their own target first.
GAction* GAction::findSubAction(const GActionPredicate& predicate) const
{
    CmIteratorRef it(subActions_.makeIterator());
    while (!it->isDone()) {
        auto* sub = static_cast<GAction*>(it->next());
        if (predicate(sub))
            return sub;
        if (GAction* found = sub->findSubAction(predicate))
            return found;
    }
    return nullptr;
}

bool GAction::hasTarget() const
{
    if (target_ != nullptr)
        return true;
    return findSubAction([](GAction* sub) { return sub->getTarget() != nullptr; }) != nullptr;
}

bool GAction::involves(const CmObject* target) const
{
    // Without this test a null argument would match any action that has no target.
    if (target == nullptr)
        return false;
    if (target_ == target)
        return true;
    return findSubAction([target](GAction* sub) { return sub->getTarget() == target; }) !=
           nullptr;
}

void GAction::perform()
{
    FMessage message(kPerform);
    message.addObject("Action", this);
    send_along_action_route(message);
}

bool GAction::isEnabled()
{
    FMessage message(kTest);
    message.addObject("Action", this);
    // A refusal of -1 and an unanswered 0 both give false.
    return send_along_action_route(message) > 0;
}

void GAction::sendToTarget(int32_t messageId)
{
    if (target_ == nullptr)
        return;
    FMessage message(messageId);
    message.addObject("Action", this);
    target_->handleMessage(message);
}

bool GAction::doIt()
{
    // Removal waits until the loop is over, so that the list is not changed under its iterator.
    CmLinkedList dropped;  // not owning: the sub-action list releases them
    CmIteratorRef it(subActions_.makeIterator());
    while (!it->isDone()) {
        auto* sub = static_cast<GAction*>(it->next());
        sub->doIt();
        // Tested only after the sub-action has run, because its own doIt may have just made it
        // reversible.
        if (!sub->isReversible())
            dropped.append(sub);
    }
    while (CmObject* sub = dropped.removeFirst())
        subActions_.remove(sub);
    sendToTarget(kDo);
    // Only reversible sub-actions are left by now. If all were dropped, the flag keeps the value
    // it had, which the target may have set while handling the message.
    if (subActions_.count() > 0)
        reversible_ = true;
    return true;
}

bool GAction::undo()
{
    CmIteratorRef it(subActions_.makeIterator());
    // Starts from the end: sub-actions A and B done in that order are undone as B, then A.
    it->last();
    while (!it->isDone())
        static_cast<GAction*>(it->previous())->undo();
    sendToTarget(kUndo);
    return true;
}

bool GAction::redo()
{
    CmIteratorRef it(subActions_.makeIterator());
    while (!it->isDone())
        static_cast<GAction*>(it->next())->redo();
    sendToTarget(kRedo);
    return true;
}

// ---- the route

namespace {

CmLinkedList& handlerList()
{
    // Built on the first call, so handlers can be added even while other static objects are still
    // being constructed.
    static CmLinkedList handlers;  // mode 0: not counted
    return handlers;
}

}  // namespace

void add_action_handler(CmObject* handler)
{
    handlerList().append(handler);
}

bool remove_action_handler(CmObject* handler)
{
    return handlerList().remove(handler);
}

const CmLinkedList& action_handlers()
{
    return handlerList();
}

// Any nonzero answer stops the search: if the window answers 0 and the application -1, the result
// is -1 and no handler is asked. A missing desktop, window, controller or application is passed
// over as if it had answered 0.
int32_t send_along_action_route(FMessage& message)
{
    if (gDesktop != nullptr) {
        if (UWindow* front = gDesktop->getFrontDocWindow()) {
            int32_t answer = front->handleMessage(message);
            if (answer != 0)
                return answer;
        }
    }
    if (the_controller != nullptr) {
        if (UApplication* application = the_controller->getApplication()) {
            int32_t answer = application->handleMessage(message);
            if (answer != 0)
                return answer;
        }
    }
    // A snapshot, so that a handler may add or remove handlers while it is asked.
    CmLinkedList handlers;
    handlers.appendAll(handlerList());
    CmIteratorRef it(handlers.makeIterator());
    while (!it->isDone()) {
        int32_t answer = it->next()->handleMessage(message);
        if (answer != 0)
            return answer;
    }
    return 0;
}
