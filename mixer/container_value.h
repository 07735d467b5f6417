#pragma once
// ORBContainerValue: the values through which an effect slot's controls act on its loaded
// plug-in: tag 0 a press steps to the next program, tag 1 to the previous one, tag 2 the slot's
// on/off state, tag 3 the current program's name. Each value is made on first request, owned
// by the container (its owner in the value sense, with the tag telling which one changed) and
// released with it. For a channel insert, the on/off value follows the channel's own insert
// switch. User-interface thread only.

#include <cstdint>
#include "framework/core/object.h"

class ANEffect;
class UStringValue;
class UValue;

class ORBContainerValue : public CmObject {
    CM_DECLARE_CLASS(ORBContainerValue, CmObject)
public:
    static constexpr int32_t kUpTag = 0;
    static constexpr int32_t kDownTag = 1;
    static constexpr int32_t kOnTag = 2;
    static constexpr int32_t kNameTag = 3;

    ORBContainerValue();
    explicit ORBContainerValue(ANEffect* effect);
    // The same plug-in; the copy makes its own values.
    ORBContainerValue(const ORBContainerValue& other);
    ORBContainerValue& operator=(const ORBContainerValue&) = delete;
    // Stops following the channel's insert switch, then releases the values it made.
    ~ORBContainerValue() override;

    // The value of a tag 0..3 (made on first request); null for any other tag.
    UValue* valueForTag(int32_t tag);
    // A user change of one of its values, or a change of the channel's insert switch.
    void update(CmObject* subject, int32_t code) override;

    ANEffect* effect() const { return effect_; }
    // The name value reads the plug-in's program name again (empty while it is off).
    void refreshProgramName();
    // The plug-in's current program name ("Init" when it gives none), cut to `size` - 1
    // characters however much the plug-in writes.
    void programName(char* out, int32_t size) const;

private:
    // Program steps and name edits need the plug-in switched on and a name value.
    bool canEditProgram() const;
    int32_t insertSwitchId() const;

    ANEffect* effect_ = nullptr;           // not owned
    UValue* onValue_ = nullptr;            // one reference each
    UValue* channelInsertParam_ = nullptr; // not counted; followed while onValue_ exists
    UValue* upValue_ = nullptr;
    UValue* downValue_ = nullptr;
    UStringValue* nameValue_ = nullptr;
};
