#pragma once
// The bus operators that join the operator graph to the engine's buffers. They carry no
// plug-in: "Sends" brings the engine's two send buses into the send effects, "Engine Out"
// stands for the engine's master mix as the start of the chain, "Master Inserts" starts the
// master insert chain (its inputs are the engine's master pair) and "Master" ends the graph
// (its inputs are the engine's master and output-bus buffers, kept after processing, where
// the engine finds the result).

#include <cstdint>

#include "mixer/operator.h"

class ASendBus : public AOperator {
    CM_DECLARE_CLASS(ASendBus, AOperator)
public:
    explicit ASendBus(int32_t channels = 2);
    ASendBus(const ASendBus& other) = default;
    bool insert() override;
    AOperator* makeInstance() override;
    bool processBlock(int32_t frames) noexcept override;

private:
    int32_t channels_;
    bool instanced_ = false;
};

class AMasterBus : public AOperator {
    CM_DECLARE_CLASS(AMasterBus, AOperator)
public:
    explicit AMasterBus(int32_t channels = 2);
    AMasterBus(const AMasterBus& other) = default;
    bool insert() override;
    AOperator* makeInstance() override;
    void prepare(double sampleRate, int32_t blockSize) override;
    bool processBlock(int32_t) noexcept override { return true; }
    // The number of inputs (active output buses); prepares again when it or a buffer changed.
    void setBusCount(int32_t n);

private:
    int32_t channels_;
    bool instanced_ = false;
};

class AMasterInsert : public AOperator {
    CM_DECLARE_CLASS(AMasterInsert, AOperator)
public:
    AMasterInsert();
    AMasterInsert(const AMasterInsert& other) = default;
    bool insert() override;
    AOperator* makeInstance() override;
    void prepare(double sampleRate, int32_t blockSize) override;
    bool processBlock(int32_t frames) noexcept override;
};

class ADummyMaster : public AOperator {
    CM_DECLARE_CLASS(ADummyMaster, AOperator)
public:
    ADummyMaster();
    ADummyMaster(const ADummyMaster& other) = default;
    bool insert() override;
    AOperator* makeInstance() override;
    void prepare(double sampleRate, int32_t blockSize) override;
    bool processBlock(int32_t) noexcept override { return false; }
};
