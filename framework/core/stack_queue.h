#pragma once
// Last-in first-out (CmStack) and first-in first-out (CmQueue) views of CmLinkedList. Both
// hand elements back unreleased: the caller receives the reference the list held.
//
// A stack keeps its top at the front: iteration runs from the top to the bottom, and add
// (the list's append) puts an element at the bottom. A queue keeps its oldest element at the
// front: iteration runs from the oldest to the newest.

#include "framework/core/linked_list.h"

class CmStack : public CmLinkedList {
    CM_DECLARE_CLASS(CmStack, CmLinkedList)
public:
    CmStack();
    CmStack(const CmStack& other);
    CmStack& operator=(const CmStack& other);
    ~CmStack() override;

    bool push(CmObject* element);
    // The top element, unreleased; null when empty.
    CmObject* pop();
    CmObject* top() const;
};

class CmQueue : public CmLinkedList {
    CM_DECLARE_CLASS(CmQueue, CmLinkedList)
public:
    CmQueue();
    CmQueue(const CmQueue& other);
    CmQueue& operator=(const CmQueue& other);
    ~CmQueue() override;

    bool enqueue(CmObject* element);
    // The oldest element, unreleased; null when empty.
    CmObject* dequeue();
    CmObject* front() const;
};
