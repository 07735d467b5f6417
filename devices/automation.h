#pragma once
// PAutomation: a controller's automation object. Two on/off switches, write and read; record
// receives the controller's parameter changes (nothing here: the mixer's automation class
// stores them), play hands an event reached by playback to the controller while read is on.
// A switch handed out by getWriteSwitch (tag 1) or getReadSwitch (tag 2) has this object as
// its owner, so a user change of it arrives through update at setWrite or setRead.

#include <cstdint>
#include "framework/ui/values/model.h"

class PController;
class PParamEvent;
class UValue;

class PAutomation : public GModel {
    CM_DECLARE_CLASS(PAutomation, GModel)
public:
    static constexpr int32_t kWriteTag = 1;
    static constexpr int32_t kReadTag = 2;

    PAutomation();
    PAutomation(const PAutomation& other);
    // Takes itself out as the switches' owner and releases them.
    ~PAutomation() override;

    // A user change of a handed-out switch: tag 1 setWrite, tag 2 setRead.
    void update(CmObject* subject, int32_t code) override;

    virtual bool connect();
    virtual bool disconnect();
    // Set the switch's value without telling its owner; true.
    virtual bool setWrite(bool on);
    virtual bool setRead(bool on);
    virtual UValue* getReadSwitch();
    virtual UValue* getWriteSwitch();
    virtual void record(double time, int32_t id, float normalized, uint8_t lock);
    virtual void play(PParamEvent* event);
    virtual void reserved(int32_t a, int32_t b);
    virtual void setController(PController* controller);
    virtual PController* getController();

    bool isWriting() const;
    bool isReading() const;

private:
    PController* controller_ = nullptr;  // not counted
    UValue* writeSwitch_;
    UValue* readSwitch_;
};
