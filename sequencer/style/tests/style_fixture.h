/*
 * Starts and ends each test with a reset style state and no recognized chord, and points the
 * global key table at 128 bytes of its own; hold() clears them before setting the given keys to
 * 100, so a call replaces the keys held before.
 */
#pragma once
// A clean style state and an input key table of the test's own.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "sequencer/midi_input.h"
#include "sequencer/style/chord_names.h"
#include "sequencer/style/style_state.h"

namespace style_test {

class StyleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_style_state();
        forget_recognized_chord();
        saved_keys_ = input_key_table;
        std::memset(keys_, 0, sizeof keys_);
        input_key_table = keys_;
    }
    void TearDown() override
    {
        input_key_table = saved_keys_;
        reset_style_state();
        forget_recognized_chord();
    }
    void hold(std::initializer_list<int> keys)
    {
        std::memset(keys_, 0, sizeof keys_);
        for (int k : keys) keys_[k] = 100;
    }

    uint8_t keys_[128] = {};
    uint8_t* saved_keys_ = nullptr;
};

}  // namespace style_test
