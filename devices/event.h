#pragma once
// Device events: PEvent is a time-stamped list link with a start, a length and an offset in
// the using device's time unit, a reference count of its own and an optional shared
// attachment. PParamEvent sets one parameter (by its id, the tag) from a start value to an
// end value along a straight ramp. PEventQueue holds events in start order and shares them;
// events enter it only through insertByTime. The queue has no lock: a device that fills it
// on one thread and empties it on another guards it.
//
// Archive form of a parameter event: tag (32-bit), start (64-bit float), start value (32-bit
// float); the length and the end value are not stored.

#include <cstdint>
#include "framework/core/id_linked_list.h"

class PEvent : public CmIDLink {
    CM_DECLARE_CLASS(PEvent, CmIDLink)
public:
    // Start -1, length 0, offset 0, count 1.
    PEvent();
    // Count 1; shares the attachment; copies data, flags, start, length and offset.
    PEvent(const PEvent& other);
    PEvent& operator=(const PEvent&) = delete;
    ~PEvent() override;

    // Class name, " S", start, " L ", length, " O ", offset, line end.
    std::ostream& printOn(std::ostream& stream) const override;
    // Deletes the event when the count was 1.
    void release() override;
    void addRef() override;
    int32_t refCount() const override;

    virtual void setStart(double start);
    virtual double getStart() const;
    virtual void setLength(double length);
    virtual double getLength() const;
    // The length becomes max(0, end - start).
    virtual void setEnd(double end);
    virtual double getEnd() const;
    virtual void setOffset(double offset);
    virtual double getOffset() const;
    // Moves the start later by delta and keeps the end.
    virtual void trimStart(double delta);
    // Shortens by delta, not below 0.
    virtual void trimEnd(double delta);

    // Takes a reference on the attachment and gives back the one on the old.
    void setAttachment(CmObject* attachment);
    CmObject* getAttachment() const { return attachment_; }
    void setData(int32_t data) { data_ = data; }
    int32_t getData() const { return data_; }
    void setFlags(uint16_t flags) { flags_ = flags; }
    uint16_t getFlags() const { return flags_; }

protected:
    // The fields themselves, for the overrides that keep their own rules.
    double start_ = -1.0;
    double length_ = 0.0;
    double offset_ = 0.0;

private:
    CmObject* attachment_ = nullptr;  // one reference
    int32_t data_ = 0;
    int16_t references_ = 1;
    uint16_t flags_ = 0;
};

class PParamEvent : public PEvent {
    CM_DECLARE_CLASS(PParamEvent, PEvent)
public:
    // Start 0, tag 0, values 0: made by class name.
    PParamEvent();
    // Length 0, end value = start value.
    PParamEvent(double start, int32_t tag, float value);
    PParamEvent(const PParamEvent& other);

    std::ostream& printOn(std::ostream& stream) const override;
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;
    // Both follow the ramp: the trimmed end takes the value the ramp has there.
    void trimStart(double delta) override;
    void trimEnd(double delta) override;

    int32_t getTag() const { return tag_; }
    float getStartValue() const { return startValue_; }
    float getEndValue() const { return endValue_; }
    void setEndValue(float value) { endValue_ = value; }

private:
    int32_t tag_ = 0;
    float startValue_ = 0.0f;
    float endValue_ = 0.0f;
};

class PEventQueue : public CmIDLinkedList {
    CM_DECLARE_CLASS(PEventQueue, CmIDLinkedList)
public:
    PEventQueue();
    PEventQueue(const PEventQueue& other);

    // Class name, a blank, a line end, then every event's text.
    std::ostream& printOn(std::ostream& stream) const override;
    // Switched off: events enter only by time.
    bool add(CmObject* element) override;
    bool removeEqual(const CmObject* element) override;
    CmObject* find(const CmObject* element) const override;
    bool contains(const CmObject* element) const override;

    // After the last event whose start is not later; equal starts keep their insertion
    // order. Takes a reference on the event; false only for null or an event a list holds.
    bool insertByTime(PEvent* event);
};
