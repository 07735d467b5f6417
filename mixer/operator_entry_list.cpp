/*
 * Keeps primaries and secondaries in one linked list, tied together by nothing but the partner
 * pointer. add and addSecondary append, remove and the destructor unlink through drop, and
 * reconnect carries a primary's wiring over to its secondaries. The list owns its entries but not
 * the operators, and count_ follows primaries alone.
 */
#include "mixer/operator_entry_list.h"

#include "framework/core/class_registry.h"
#include "mixer/operator.h"

CM_DEFINE_CLASS(AOpXYZ, 0);

AOpXYZ::~AOpXYZ()
{
    while (first_ != nullptr) {
        operatorEntry* e = first_;
        while (e != nullptr && !e->primary) e = e->next;
        // What is left are secondaries with no primary entry to lead to them, so they go in one
        // sweep.
        if (e == nullptr) {
            drop([](const operatorEntry&) { return true; });
            break;
        }
        remove(e->op);
    }
}

void AOpXYZ::append(operatorEntry* entry)
{
    operatorEntry** end = &first_;
    while (*end != nullptr) end = &(*end)->next;
    *end = entry;
}

template <class Test>
int32_t AOpXYZ::drop(Test test)
{
    int32_t n = 0;
    // link is the pointer that leads to the current entry, so the first one unlinks like the
    // others; after a removal it already leads to the next.
    for (operatorEntry** link = &first_; *link != nullptr;) {
        if (!test(**link)) {
            link = &(*link)->next;
            continue;
        }
        operatorEntry* gone = *link;
        *link = gone->next;
        delete gone;
        ++n;
    }
    return n;
}

bool AOpXYZ::add(AOperator* op)
{
    if (op == nullptr || !op->entryFlag() || !op->entryConfirm()) return false;
    auto* entry = new operatorEntry;
    entry->op = op;
    entry->primary = true;
    append(entry);
    op->setExcluded(true);
    ++count_;
    return true;
}

bool AOpXYZ::addSecondary(AOperator* op, AOperator* partner)
{
    if (op == nullptr || partner == nullptr) return false;
    auto* entry = new operatorEntry;
    entry->op = op;
    entry->partner = partner;
    append(entry);
    op->setEntrySecondary(true);
    return true;
}

bool AOpXYZ::remove(AOperator* op)
{
    if (op == nullptr) return false;
    drop([op](const operatorEntry& e) { return e.partner == op; });
    // add does not look for duplicates: an operator added twice loses both entries here and count_
    // falls by 2.
    const int32_t primaries = drop([op](const operatorEntry& e) { return e.primary && e.op == op; });
    count_ -= primaries;
    return primaries > 0;
}

void AOpXYZ::reconnect(AOperator* op)
{
    for (operatorEntry* e = first_; e != nullptr; e = e->next) {
        // Primaries have a null partner, so a null operator would match them without the second
        // test.
        if (e->partner != op || op == nullptr) continue;
        for (int32_t i = 0; i < e->op->numOutputs(); ++i)
            if (ANode* out = e->op->outputNode(i)) out->disconnectEverything();
        for (int32_t i = 0; i < e->op->numOutputs(); ++i) {
            ANode* fed = op->outputNode(i) != nullptr ? op->outputNode(i)->target() : nullptr;
            if (fed != nullptr) e->op->outputNode(i)->connect(fed);
        }
    }
}
