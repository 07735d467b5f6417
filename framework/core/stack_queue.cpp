/*
 * Builds a stack and a queue on one linked list by choosing the end where elements enter. Both
 * remove at the front, so push prepends and enqueue appends. After A, B and C go in, pop gives C
 * and dequeue gives A.
 */
#include "framework/core/stack_queue.h"

#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(CmStack, 0);

CmStack::CmStack() = default;

CmStack::CmStack(const CmStack& other) : CmLinkedList(other) {}

CmStack& CmStack::operator=(const CmStack& other)
{
    CmLinkedList::operator=(other);
    return *this;
}

CmStack::~CmStack() = default;

bool CmStack::push(CmObject* element)
{
    return prepend(element);
}

CmObject* CmStack::pop()
{
    return removeFirst();
}

CmObject* CmStack::top() const
{
    return first();
}

CM_DEFINE_CLASS(CmQueue, 0);

CmQueue::CmQueue() = default;

CmQueue::CmQueue(const CmQueue& other) : CmLinkedList(other) {}

CmQueue& CmQueue::operator=(const CmQueue& other)
{
    CmLinkedList::operator=(other);
    return *this;
}

CmQueue::~CmQueue() = default;

bool CmQueue::enqueue(CmObject* element)
{
    return append(element);
}

CmObject* CmQueue::dequeue()
{
    return removeFirst();
}

CmObject* CmQueue::front() const
{
    return first();
}
