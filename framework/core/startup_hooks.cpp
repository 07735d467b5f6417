#include "framework/core/startup_hooks.h"

#include <new>
#include "framework/core/class_registry.h"
#include "framework/core/linked_list.h"

namespace {

// Made by the first hook of each kind, deleted by runAll; null until then. Plain pointers,
// so that they are null before any static constructor runs. The lists hold the static hooks
// in mode 0.
CmLinkedList* initializers = nullptr;
CmLinkedList* terminators = nullptr;

// The list, made when there is none; null when it cannot be allocated.
CmLinkedList* listOf(CmLinkedList*& list)
{
    if (list == nullptr)
        list = new (std::nothrow) CmLinkedList();
    return list;
}

// The first hook of the list for which test answers true, or null.
template <class Hook, class Test>
Hook* firstHook(const CmLinkedList& list, Test test)
{
    CmIteratorRef it(list.makeIterator());
    while (it && !it->isDone()) {
        auto* hook = static_cast<Hook*>(it->next());
        if (test(hook))
            return hook;
    }
    return nullptr;
}

// Runs the list and forgets it. The list is taken before the first callback, so that a hook
// constructed by a callback goes into a new list instead of the one being walked.
template <class Hook>
bool runList(CmLinkedList*& list, bool stopAtFailure)
{
    CmLinkedList* hooks = list;
    list = nullptr;
    if (hooks == nullptr)
        return true;
    bool answer = true;
    CmIteratorRef it(hooks->makeIterator());
    while (it && !it->isDone()) {
        const auto* hook = static_cast<const Hook*>(it->next());
        answer = hook->callback() == nullptr || hook->callback()();
        if (!answer && stopAtFailure)
            break;
    }
    hooks->release();
    return answer;
}

}  // namespace

CM_DEFINE_CLASS(FInitializer, 0);

FInitializer::FInitializer(FHookCallback callback, const char* name, const char* afterName)
    : callback_(callback), name_(name), afterName_(afterName)
{
    CmLinkedList* list = listOf(initializers);
    if (list == nullptr)
        return;
    if (afterName_ != nullptr) {
        const FInitializer* previous = firstHook<FInitializer>(
            *list, [this](const FInitializer* hook) { return cmNameEquals(hook->name_, afterName_); });
        if (previous != nullptr) {
            list->insertAfter(previous, this);
            return;
        }
    }
    const FInitializer* follower = firstHook<FInitializer>(
        *list, [this](const FInitializer* hook) { return cmNameEquals(hook->afterName_, name_); });
    if (follower != nullptr)
        list->insertBefore(follower, this);
    else
        list->append(this);
}

FInitializer::FInitializer() : callback_(nullptr), name_(nullptr), afterName_(nullptr) {}

FInitializer::FInitializer(const FInitializer& other)
    : CmObject(other), callback_(other.callback_), name_(other.name_), afterName_(other.afterName_)
{
}

FInitializer::~FInitializer()
{
    if (initializers != nullptr)
        initializers->remove(this);
}

bool FInitializer::runAll()
{
    return runList<FInitializer>(initializers, true);
}

CM_DEFINE_CLASS(FTerminator, 0);

FTerminator::FTerminator(FHookCallback callback, const char* name)
    : callback_(callback), name_(name)
{
    CmLinkedList* list = listOf(terminators);
    if (list != nullptr)
        list->add(this);
}

FTerminator::FTerminator() : callback_(nullptr), name_(nullptr) {}

FTerminator::FTerminator(const FTerminator& other)
    : CmObject(other), callback_(other.callback_), name_(other.name_)
{
}

FTerminator::~FTerminator()
{
    if (terminators != nullptr)
        terminators->remove(this);
}

bool FTerminator::runAll()
{
    return runList<FTerminator>(terminators, false);
}
