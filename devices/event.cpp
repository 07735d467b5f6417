/*
 * Implements counted, timed events, parameter ramps that can be trimmed and archived, and a queue
 * sorted by start time. The base event changes its times through virtual setters, while the
 * parameter event works on the fields directly so that its values stay on the ramp. The queue
 * refuses the general add and places an event by searching backwards from its end.
 */
#include "devices/event.h"

#include <algorithm>
#include <iomanip>
#include <ostream>
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/core/stream.h"

CM_DEFINE_CLASS(PEvent, 0);
CM_DEFINE_CLASS(PParamEvent, 0);
CM_DEFINE_CLASS(PEventQueue, 0);

// ---- event

PEvent::PEvent() = default;

PEvent::PEvent(const PEvent& other)
    : CmIDLink(other),
      start_(other.start_),
      length_(other.length_),
      offset_(other.offset_),
      data_(other.data_),
      flags_(other.flags_)
{
    // The attachment pointer starts null here, so the copy gains its own reference; the event's
    // count is not copied and starts at 1.
    setAttachment(other.attachment_);
}

PEvent::~PEvent()
{
    if (attachment_ != nullptr)
        attachment_->release();
}

std::ostream& PEvent::printOn(std::ostream& stream) const
{
    stream << className() << std::setw(8) << " S " << start_ << " L " << length_ << " O " << offset_ << std::endl;
    return stream;
}

void PEvent::release()
{
    // The object may be gone after this call, so a caller must not touch the event unless it holds
    // another reference.
    if (--references_ <= 0)
        delete this;
}

void PEvent::addRef()
{
    ++references_;
}

int32_t PEvent::refCount() const
{
    return references_;
}

void PEvent::setStart(double start)
{
    start_ = start;
}

double PEvent::getStart() const
{
    return start_;
}

void PEvent::setLength(double length)
{
    length_ = length;
}

double PEvent::getLength() const
{
    return length_;
}

void PEvent::setEnd(double end)
{
    // An end before the start gives an empty event: start 10 and end 8 make length 0, and getEnd
    // then answers 10.
    setLength(std::max(0.0, end - getStart()));
}

double PEvent::getEnd() const
{
    return start_ + length_;
}

void PEvent::setOffset(double offset)
{
    offset_ = offset;
}

double PEvent::getOffset() const
{
    return offset_;
}

// The offset moves with the start, so the remaining part keeps its place in the content: start 4,
// length 10, offset 0 trimmed by 3 become 7, 7 and 3, with the end still at 14.
void PEvent::trimStart(double delta)
{
    setStart(getStart() + delta);
    setLength(getLength() - delta);
    setOffset(getOffset() + delta);
}

void PEvent::trimEnd(double delta)
{
    setLength(std::max(0.0, getLength() - delta));
}

void PEvent::setAttachment(CmObject* attachment)
{
    if (attachment == attachment_)
        return;
    if (attachment != nullptr)
        attachment->addRef();
    if (attachment_ != nullptr)
        attachment_->release();
    attachment_ = attachment;
}

// ---- parameter event

PParamEvent::PParamEvent()
{
    // The base class sets -1, and an inherited field cannot appear in this constructor's
    // initializer list, so it is assigned here.
    start_ = 0.0;
}

PParamEvent::PParamEvent(double start, int32_t tag, float value) : tag_(tag), startValue_(value), endValue_(value)
{
    start_ = start;
}

PParamEvent::PParamEvent(const PParamEvent& other)
    : PEvent(other), tag_(other.tag_), startValue_(other.startValue_), endValue_(other.endValue_)
{
}

std::ostream& PParamEvent::printOn(std::ostream& stream) const
{
    stream << className() << std::setw(10) << " Start: " << start_ << " End: " << getEnd() << std::hex
           << std::setfill('0') << std::setw(8) << " Tag: " << tag_ << ' ' << startValue_ << " to " << endValue_;
    return stream;
}

bool PParamEvent::read(FArchive& archive)
{
    FStream& stream = *archive.stream();
    // Values go into locals first, so a failed or short read leaves the event unchanged. The order
    // of the reads must match write.
    int32_t tag = 0;
    double start = 0.0;
    float value = 0.0f;
    if (!stream.getInts(&tag, 1) || !stream.getDoubles(&start, 1) || !stream.getFloats(&value, 1) ||
        archive.hasError())
        return false;
    tag_ = tag;
    start_ = start;
    startValue_ = value;
    return true;
}

bool PParamEvent::write(FArchive& archive)
{
    FStream& stream = *archive.stream();
    stream.writeInt(tag_);
    stream.writeDouble(start_);
    stream.writeFloat(startValue_);
    // The single writes are not checked one by one; an error they leave in the archive is reported
    // here.
    return !archive.hasError();
}

void PParamEvent::trimStart(double delta)
{
    // The new value must be computed before length_ changes. A ramp from 0 to 1 over length 10,
    // trimmed by 4, then starts at 0.4 with length 6. The length test prevents a division by zero,
    // and offset_ stays as it is, unlike in the base method.
    if (length_ != 0.0 && endValue_ != startValue_)
        startValue_ += static_cast<float>(delta / length_ * (endValue_ - startValue_));
    start_ += delta;
    length_ -= delta;
}

void PParamEvent::trimEnd(double delta)
{
    if (length_ != 0.0 && endValue_ != startValue_)
        endValue_ -= static_cast<float>(delta / length_ * (endValue_ - startValue_));
    // Trimming 4 from a 0 to 1 ramp of length 10 ends at 0.6 with length 6. Trimming 12 would run
    // past the start to -0.2, so the event collapses to length 0 with its start value.
    if (length_ - delta < 0.0) {
        length_ = 0.0;
        endValue_ = startValue_;
    } else {
        length_ -= delta;
    }
}

// ---- queue

PEventQueue::PEventQueue()
{
    setOwnership(true);
}

PEventQueue::PEventQueue(const PEventQueue& other) : CmIDLinkedList(other) {}

std::ostream& PEventQueue::printOn(std::ostream& stream) const
{
    stream << className() << ' ' << std::endl;
    for (CmIDLink* link = first(); link != nullptr; link = link->next())
        link->printOn(stream);
    return stream;
}

bool PEventQueue::add(CmObject*)
{
    // Accepting an element here would bypass the time order and the assumption in insertByTime
    // that links are events.
    return false;
}

bool PEventQueue::removeEqual(const CmObject*)
{
    return false;
}

CmObject* PEventQueue::find(const CmObject*) const
{
    return nullptr;
}

bool PEventQueue::contains(const CmObject*) const
{
    return false;
}

bool PEventQueue::insertByTime(PEvent* event)
{
    if (event == nullptr)
        return false;
    // Searching from the end is short when events arrive roughly in time order. With starts 1, 3,
    // 3, 5, a new 3 goes after the second 3, because equal starts also stop the search. A later
    // setStart on a queued event does not move it.
    for (CmIDLink* link = last(); link != nullptr; link = link->previous())
        if (static_cast<PEvent*>(link)->getStart() <= event->getStart())
            return insertAfter(link, event);
    // Reached when the queue is empty or the queued events all start later.
    return prepend(event);
}
