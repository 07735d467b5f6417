#pragma once
// Sets of channel numbers and the mute and solo state of a device's channels.
//
// A ChannelBitSet holds up to 2048 members in a fixed array: bit b of word w is member
// 32 w + b, and only the words that the count reaches are in use. No operation checks a member
// against the count; callers pass members below it. Bits past the count in the last used word
// are left as they are.
//
// PMuteSolo keeps a device's mutes while a solo is active: the mutes before the first solo go
// to the saved set, every channel that is not soloed is muted, and the saved mutes come back
// when the last solo ends (or when every channel is soloed, which is the same as none).

#include <cstdint>

class ChannelBitSet {
public:
    static constexpr int32_t kMaxMembers = 2048;
    static constexpr int32_t kWords = kMaxMembers / 32;

    // The count is clamped to 2048; the used words start cleared.
    explicit ChannelBitSet(int32_t count = 0);
    ChannelBitSet(const ChannelBitSet& other);
    ChannelBitSet& operator=(const ChannelBitSet& other) = default;

    int32_t count() const { return count_; }
    // Refuses a count above 2048 (false); else takes it and leaves the words alone.
    bool setCount(int32_t count);
    void set(int32_t member) { words_[member >> 5] |= 1u << (member & 31); }
    void clear(int32_t member) { words_[member >> 5] &= ~(1u << (member & 31)); }
    void assign(int32_t member, bool on) { on ? set(member) : clear(member); }
    bool test(int32_t member) const { return (words_[member >> 5] & (1u << (member & 31))) != 0; }
    bool any() const;
    void clearAll();
    // Takes the other's count when it differs, then its used words.
    void copyFrom(const ChannelBitSet& other);
    // Same count and same used words; false when either set is missing.
    static bool equals(const ChannelBitSet* a, const ChannelBitSet* b);
    // Clears this set's members from the other's count up to this count, then keeps only the
    // members both sets hold below the smaller count.
    void intersect(const ChannelBitSet& other);

    uint32_t word(int32_t index) const { return words_[index]; }

private:
    int32_t usedWords() const { return count_ > 0 ? ((count_ - 1) >> 5) + 1 : 0; }

    int32_t count_ = 0;             // members, 0..2048
    uint32_t words_[kWords] = {};
};

class PMuteSolo {
public:
    explicit PMuteSolo(int32_t channels);
    ~PMuteSolo();
    PMuteSolo(const PMuteSolo&) = delete;
    PMuteSolo& operator=(const PMuteSolo&) = delete;

    void clear();
    // While a solo is active, muting takes the channel out of the solo and un-muting solos it.
    void setMute(int32_t channel, bool on);
    void setSolo(int32_t channel, bool on);

    int32_t channels() const { return channels_; }
    int32_t soloCount() const { return soloCount_; }
    // Null when its allocation failed; the operations that need it then do nothing.
    const ChannelBitSet* mutes() const { return mute_; }
    const ChannelBitSet* solos() const { return solo_; }
    const ChannelBitSet* savedMutes() const { return saved_; }

private:
    void endSolo();

    int32_t channels_;
    int32_t soloCount_ = 0;         // soloed channels, 0 when no solo is active
    ChannelBitSet* mute_;
    ChannelBitSet* solo_;
    ChannelBitSet* saved_;
};
