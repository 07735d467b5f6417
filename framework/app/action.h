#pragma once
// Actions (GAction): one user command as an object, named by a category and a name, with
// named attributes, sub-actions and a target that does, undoes and redoes it. Actions travel
// as messages that carry the action in the attribute "Action":
//   2000 perform, 2001 may it be performed now, 2002 do it, 2003 undo it, 2004 redo it.
// A receiver answers 0 (not handled: ask the next), 1 (handled, yes) or -1 (handled and
// refused, no).
//
// The action route offers messages 2000 and 2001 to the front document window, then to the
// controller's application, then to each command handler in list order; any answer other than
// 0 ends it. The command handlers are kept here; the command manager fills the list.
// User-interface thread only.

#include <cstdint>
#include <functional>
#include <ostream>
#include "framework/core/linked_list.h"
#include "framework/core/object.h"
#include "framework/core/string.h"

class CmContainer;
class GAction;

class GActionAttribute : public CmObject {
    CM_DECLARE_CLASS(GActionAttribute, CmObject)
public:
    // Flag bits.
    static constexpr uint16_t kRetains = 1;
    static constexpr uint16_t kObject = 2;
    static constexpr uint16_t kInteger = 4;

    // Empty name, no value.
    GActionAttribute();
    // With retain the attribute holds a reference to the object (none for null).
    GActionAttribute(const char* name, CmObject* object, bool retain);
    GActionAttribute(const char* name, int32_t value);
    GActionAttribute(const GActionAttribute& other);
    GActionAttribute& operator=(const GActionAttribute&) = delete;
    ~GActionAttribute() override;

    std::ostream& printOn(std::ostream& stream) const override;

    const CmString& getName() const { return name_; }
    uint16_t getFlags() const { return flags_; }
    bool isObject() const { return (flags_ & kObject) != 0; }
    // The object, null for an integer attribute.
    CmObject* getObject() const { return isObject() ? object_ : nullptr; }
    // The integer, 0 for an object attribute.
    int32_t getInt() const { return isObject() ? 0 : int_; }
    // A retaining attribute releases the old object and retains the new one.
    void setObject(CmObject* object);
    void setInt(int32_t value);

private:
    CmString name_;
    CmObject* object_ = nullptr;
    int32_t int_ = 0;
    uint16_t flags_ = 0;
};

// Answers true for the action looked for.
using GActionPredicate = std::function<bool(GAction* action)>;

class GAction : public FShared {
    CM_DECLARE_CLASS(GAction, FShared)
public:
    static constexpr int32_t kPerform = 2000;
    static constexpr int32_t kTest = 2001;
    static constexpr int32_t kDo = 2002;
    static constexpr int32_t kUndo = 2003;
    static constexpr int32_t kRedo = 2004;

    // Empty texts and lists that own nothing; for the class registry only.
    GAction();
    // Both lists own their elements.
    GAction(const char* category, const char* name);
    // Every field; the lists copy as owning lists do (the elements are cloned).
    GAction(const GAction& other);
    GAction& operator=(const GAction&) = delete;
    ~GAction() override;

    std::ostream& printOn(std::ostream& stream) const override;

    // Category, name and copies of the attributes only.
    GAction* copy() const;

    const CmString& getCategory() const { return category_; }
    const CmString& getName() const { return name_; }
    const CmString& getTitle() const { return title_; }
    void setTitle(const char* title) { title_ = CmString(title != nullptr ? title : ""); }
    bool isReversible() const { return reversible_; }
    void setReversible(bool reversible) { reversible_ = reversible; }
    // Not counted.
    CmObject* getTarget() const { return target_; }
    void setTarget(CmObject* target) { target_ = target; }

    bool addAttribute(const char* name, CmObject* object, bool retain);
    // The first attribute of the name gets the object; without one a retaining one is added.
    bool setObjectAttribute(const char* name, CmObject* object);
    // The object of the first attribute of the name; null when none.
    CmObject* getAttribute(const char* name) const;
    bool addIntAttribute(const char* name, int32_t value);
    bool setIntAttribute(const char* name, int32_t value);
    // The integer of the first attribute of the name; 0 when none.
    int32_t getIntAttribute(const char* name) const;
    bool removeAttribute(const char* name);
    void removeAllAttributes();
    const CmLinkedList& getAttributes() const { return attributes_; }

    // The list takes over the caller's reference.
    bool addSubAction(GAction* action);
    // Removes other from the sub-actions at any depth; a sub-action left with no target
    // below it after losing other goes too. Whether other was found.
    bool removeSubAction(GAction* other);
    // Every sub-action, each followed by its own (depth first).
    void collectSubActions(CmContainer& out) const;
    int32_t countSubActions(bool deep) const;
    // Depth first; null when none passes.
    GAction* findSubAction(const GActionPredicate& predicate) const;
    const CmLinkedList& getSubActions() const { return subActions_; }

    // This action or one below it has a target.
    bool hasTarget() const;
    // The object is the target of this action or of one below it.
    bool involves(const CmObject* target) const;

    // Message 2000 along the route.
    void perform();
    // Message 2001 along the route: the first answer that is not 0 decides (above 0 yes);
    // false when nobody answers.
    bool isEnabled();
    // Sub-actions first (the irreversible ones are dropped afterwards), then 2002 to the
    // target; an action left with sub-actions becomes reversible. True.
    bool doIt();
    // Sub-actions last first, then 2003 to the target. True.
    bool undo();
    // Sub-actions first to last, then 2004 to the target. True.
    bool redo();

private:
    void sendToTarget(int32_t messageId);
    GActionAttribute* attributeNamed(const char* name) const;

    bool reversible_ = false;
    CmObject* target_ = nullptr;  // not counted
    CmString title_;
    CmString category_;
    CmString name_;
    CmLinkedList attributes_;  // GActionAttribute
    CmLinkedList subActions_;  // GAction
};

// The action route's last step: the objects asked after the application, in list order (not
// counted). The command manager keeps its handlers here.
void add_action_handler(CmObject* handler);
// false when it is not listed.
bool remove_action_handler(CmObject* handler);
const CmLinkedList& action_handlers();

// Offers a message along the route; the first answer that is not 0, or 0.
int32_t send_along_action_route(FMessage& message);
