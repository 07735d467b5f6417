/*
 * Checks how a group's voice list keeps to its limit and how several lists draw their entries from
 * one shared pool. A stub voice counts the steal calls it gets and answers whether it can fade,
 * which decides if the list keeps it until it ends or finishes it at once. The tests then read the
 * list's count, its oldest and newest entries and the voices' states.
 */
#include "plugins/kit/group_voice_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "plugins/kit/voice_framework.h"

namespace {

class FadingVoice : public SynthVoice {
public:
    explicit FadingVoice(bool fades) : SynthVoice(nullptr, 0), fades(fades) { state = stateSounding; }
    bool steal() override {
        ++steals;
        return fades;
    }
    bool fades;
    int steals = 0;
};

TEST(GroupVoiceList, ALimitOfOneStealsTheOldestUnmarkedVoice) {
    GroupListPool pool;
    GroupVoiceList group(&pool, 1);
    FadingVoice a(true), b(true), c(true);
    GroupListEntry* ea = group.addVoice(&a);
    group.addVoice(&b);
    EXPECT_EQ(a.steals, 1);
    EXPECT_TRUE(ea->marked);
    EXPECT_EQ(group.getCount(), 2);  // a fades by itself and stays listed
    // Two voices are listed before this call, but a is already marked, so the steal falls on b and
    // a's count stays at 1.
    group.addVoice(&c);
    EXPECT_EQ(a.steals, 1);
    EXPECT_EQ(b.steals, 1);
    EXPECT_EQ(group.getCount(), 3);
    EXPECT_EQ(c.steals, 0);
}

TEST(GroupVoiceList, AVoiceThatCannotFadeIsFinishedAndLeaves) {
    GroupListPool pool;
    GroupVoiceList group(&pool, 2);
    FadingVoice a(false), b(false), c(false);
    group.addVoice(&a);
    group.addVoice(&b);
    GroupListEntry* ec = group.addVoice(&c);
    EXPECT_EQ(a.state, SynthVoice::stateFinished);
    EXPECT_EQ(b.state, SynthVoice::stateSounding);
    EXPECT_EQ(group.getCount(), 2);
    EXPECT_EQ(group.getOldest()->voice, &b);
    EXPECT_EQ(group.getNewest(), ec);
}

TEST(GroupVoiceList, RemovingTheOnlyEntryEmptiesTheList) {
    GroupListPool pool;
    GroupVoiceList group(&pool, 4);
    FadingVoice a(true), b(true);
    GroupListEntry* e = group.addVoice(&a);
    group.removeEntry(e);
    group.removeEntry(nullptr);
    EXPECT_EQ(group.getCount(), 0);
    EXPECT_EQ(group.getNewest(), nullptr);
    GroupListEntry* f = group.addVoice(&b);
    EXPECT_EQ(group.getNewest(), f);
    EXPECT_EQ(group.getOldest(), f);
    EXPECT_EQ(group.getCount(), 1);
}

TEST(GroupVoiceList, AnEmptyPoolLeavesTheVoiceUnlisted) {
    GroupListPool pool;
    GroupVoiceList first(&pool, 128), second(&pool, 128);
    std::vector<std::unique_ptr<FadingVoice>> voices;
    for (int i = 0; i < 64; ++i) voices.push_back(std::make_unique<FadingVoice>(true));
    // Odd numbers go to first and even ones to second: of 0 to 62 that is 31 and 32, which
    // together use up the pool.
    for (int i = 0; i < 63; ++i) ASSERT_NE((i % 2 ? first : second).addVoice(voices[i].get()), nullptr) << i;
    EXPECT_EQ(first.addVoice(voices[63].get()), nullptr);
    EXPECT_EQ(first.getCount(), 31);
    // An entry given back by one list can be taken by the other.
    first.removeEntry(first.getOldest());
    EXPECT_NE(second.addVoice(voices[63].get()), nullptr);
    pool.resetPool();
    first.clearList();
    second.clearList();
    for (int i = 0; i < 63; ++i) ASSERT_NE(first.addVoice(voices[i].get()), nullptr) << i;
}

}  // namespace
