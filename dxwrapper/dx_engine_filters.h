#pragma once
// The two filters that frame the wrapped filter in the graph: the engine output filter carries
// host audio into the graph through its one output pin, the engine input filter takes the
// processed audio out through its one input pin. Both are bound to one plug-in, which they
// reach through DxEngineBinding.

#include <cstdint>

#include "dxwrapper/dx_base.h"

class DxEngineInputPin;

// What the engine filters need of the plug-in they are bound to.
class DxEngineBinding {
public:
    virtual int32_t engineBlockSize() = 0;
    virtual float engineSampleRate() = 0;
    // True while any of the plug-in's three filters runs.
    virtual bool engineAnyRunning() = 0;
    // Runs the plug-in's setBlockSize with its current block size (the pins' block align changed).
    virtual void engineResizeBlock() = 0;
    // The frames the plug-in's allocator was last sized for.
    virtual int32_t engineAllocatorFrames() = 0;
    virtual pf::IMemAllocator* engineAllocator() = 0;
    virtual bool engineGateOpen() = 0;
    virtual HResult engineReceive(DxEngineInputPin* pin, pf::IMediaSample* sample) = 0;

protected:
    ~DxEngineBinding() = default;
};

// The format an engine pin wants.
struct DxWantedFormat {
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint16_t bits = 32;
    uint16_t tag = pf::kWaveFormatFloat;
};

// 1 or 2 channels, 44100 or 48000 Hz, PCM 16-bit or float 32-bit, at least 18 format bytes.
bool dx_acceptable_format(const pf::MediaType& type);

class DxEnginePinMixin;

class DxEngineFilter : public DxBaseFilter {
public:
    DxEngineFilter(const char* name, const Guid& clsid, const Guid& privateIid, HResult* result);
    ~DxEngineFilter() override;
    HResult nonDelegatingQueryInterface(const Guid& iid, void** out) override;

    int pinCount() override { return pin_ != nullptr ? 1 : 0; }
    DxBasePin* pinAt(int index) override { return index == 0 ? pin_ : nullptr; }

    // The private interface: set the channel count, create the pin, bind the plug-in.
    void setChannelCount(uint16_t channels) { channels_ = channels; }
    uint16_t channelCount() const { return channels_; }
    virtual HResult createPin() = 0;
    HResult pinResult() const { return pinResult_; }
    void bind(DxEngineBinding* plugin);
    DxEngineBinding* plugin() const { return plugin_; }
    DxBasePin* pinObject() const { return pin_; }
    pf::IPin* pinInterface() const { return pin_; }

protected:
    plat::CriticalSection filterLock_;
    DxBasePin* pin_ = nullptr;
    HResult pinResult_ = plat::com::kOk;
    DxEngineBinding* plugin_ = nullptr;
    uint16_t channels_ = 2;
    Guid privateIid_;
};

// The engine pins' shared part: the wanted format and the media type built from it.
class DxEnginePinMixin {
public:
    explicit DxEnginePinMixin(uint16_t channels);
    virtual ~DxEnginePinMixin();

    void setChannelCount(uint16_t channels);
    void setSampleRate(uint32_t rate);
    void setFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits);
    const DxWantedFormat& wanted() const { return wanted_; }
    // Null when the last rebuild failed.
    const pf::MediaType* currentType() const { return hasCurrent_ ? &current_ : nullptr; }
    const pf::WaveFormatEx& wave() const { return wave_; }
    uint16_t blockAlign() const { return wave_.blockAlign; }
    void bindPlugin(DxEngineBinding* plugin);

    HResult engineGetMediaType(int position, pf::MediaType* type);
    HResult engineCheckMediaType(const pf::MediaType* type);
    HResult engineSetMediaType(const pf::MediaType* type);

protected:
    HResult rebuild();
    DxEngineBinding* binding_ = nullptr;
    DxWantedFormat wanted_;
    pf::WaveFormatEx wave_{};
    pf::MediaType current_{};
    bool hasCurrent_ = false;
};

class DxEngineOutputPin final : public DxOutputPin, public DxEnginePinMixin {
public:
    DxEngineOutputPin(DxEngineFilter* filter, plat::CriticalSection* lock, HResult* result, uint16_t channels);
    HResult checkMediaType(const pf::MediaType* type) override { return engineCheckMediaType(type); }
    HResult setMediaType(const pf::MediaType* type) override;
    HResult getMediaType(int position, pf::MediaType* type) override { return engineGetMediaType(position, type); }
    HResult decideBufferSize(pf::IMemAllocator* allocator, pf::AllocatorProperties* props) override;
    HResult breakConnect() override;
};

class DxEngineInputPin final : public DxInputPin, public DxEnginePinMixin {
public:
    DxEngineInputPin(DxEngineFilter* filter, plat::CriticalSection* lock, HResult* result, uint16_t channels);
    HResult checkMediaType(const pf::MediaType* type) override { return engineCheckMediaType(type); }
    HResult setMediaType(const pf::MediaType* type) override;
    HResult getMediaType(int position, pf::MediaType* type) override { return engineGetMediaType(position, type); }
    HResult checkConnect(pf::IPin* pin) override;
    HResult breakConnect() override;
    HResult GetAllocator(pf::IMemAllocator** out) override;
    HResult Receive(pf::IMediaSample* sample) override;
    HResult ReceiveMultiple(pf::IMediaSample** samples, int32_t count, int32_t* processed) override;
};

class DxEngineOutputFilter final : public DxEngineFilter {
public:
    explicit DxEngineOutputFilter(HResult* result);
    HResult createPin() override;
    DxEngineOutputPin* enginePin() const { return static_cast<DxEngineOutputPin*>(pin_); }
};

class DxEngineInputFilter final : public DxEngineFilter {
public:
    explicit DxEngineInputFilter(HResult* result);
    HResult createPin() override;
    DxEngineInputPin* enginePin() const { return static_cast<DxEngineInputPin*>(pin_); }
};

// The class factory's create functions.
DxObject* dx_create_engine_output(IUnknown* outer, HResult* result);
DxObject* dx_create_engine_input(IUnknown* outer, HResult* result);
