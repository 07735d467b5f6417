/*
 * Keeps sets of channel numbers as 32-bit words and builds a device's mute and solo switching on
 * them. Three sets hold the current mutes, the solos and the mutes from before the first solo,
 * while a counter follows the number of solo bits. A mute change during a solo becomes a solo
 * change, which then recomputes or restores the mutes.
 */
#include "audio/tracks/channel_bit_set.h"

#include <algorithm>
#include <cstring>
#include <new>

ChannelBitSet::ChannelBitSet(int32_t count) : count_(std::clamp(count, 0, kMaxMembers)) {}

ChannelBitSet::ChannelBitSet(const ChannelBitSet& other) : count_(std::clamp(other.count_, 0, kMaxMembers))
{
    std::memcpy(words_, other.words_, sizeof words_);
}

// Raising the count brings further words into use without clearing them, so bits left there count
// as members again.
bool ChannelBitSet::setCount(int32_t count)
{
    if (count > kMaxMembers) return false;
    count_ = std::max(count, 0);
    return true;
}

bool ChannelBitSet::any() const
{
    for (int32_t w = 0; w < usedWords(); ++w)
        if (words_[w] != 0) return true;
    return false;
}

void ChannelBitSet::clearAll() { std::memset(words_, 0, sizeof(uint32_t) * static_cast<size_t>(usedWords())); }

void ChannelBitSet::copyFrom(const ChannelBitSet& other)
{
    if (other.count_ != count_) count_ = other.count_;
    std::memcpy(words_, other.words_, sizeof(uint32_t) * static_cast<size_t>(usedWords()));
}

bool ChannelBitSet::equals(const ChannelBitSet* a, const ChannelBitSet* b)
{
    if (a == nullptr || b == nullptr || a->count_ != b->count_) return false;
    return std::memcmp(a->words_, b->words_, sizeof(uint32_t) * static_cast<size_t>(a->usedWords())) == 0;
}

void ChannelBitSet::intersect(const ChannelBitSet& other)
{
    // With counts 100 and 40, members 40 to 99 are cleared here, so the word loop below has to
    // combine just words 0 and 1.
    for (int32_t m = other.count_; m < count_; ++m) clear(m);
    const int32_t words = std::min(usedWords(), other.usedWords());
    for (int32_t w = 0; w < words; ++w) words_[w] &= other.words_[w];
}

PMuteSolo::PMuteSolo(int32_t channels)
    : channels_(channels),
      mute_(new (std::nothrow) ChannelBitSet(channels)),
      solo_(new (std::nothrow) ChannelBitSet(channels)),
      saved_(new (std::nothrow) ChannelBitSet(channels))
{
}

PMuteSolo::~PMuteSolo()
{
    delete mute_;
    delete solo_;
    delete saved_;
}

void PMuteSolo::clear()
{
    for (ChannelBitSet* s : {mute_, solo_, saved_})
        if (s != nullptr) s->clearAll();
    soloCount_ = 0;
}

void PMuteSolo::setMute(int32_t channel, bool on)
{
    if (soloCount_ > 0) {
        setSolo(channel, !on);
        return;
    }
    if (mute_ != nullptr) mute_->assign(channel, on);
}

void PMuteSolo::endSolo()
{
    soloCount_ = 0;
    for (int32_t c = 0; c < channels_; ++c) {
        mute_->assign(c, saved_->test(c));
        solo_->clear(c);
    }
}

void PMuteSolo::setSolo(int32_t channel, bool on)
{
    if (mute_ == nullptr || solo_ == nullptr || saved_ == nullptr) return;
    // An unchanged state must return here, or soloCount_ would drift from the number of solo bits.
    if (solo_->test(channel) == on) return;
    solo_->assign(channel, on);
    if (on) {
        // With four channels and channel 1 muted, soloing 2 saves {1} and mutes 0, 1 and 3; ending
        // that solo leaves just 1 muted.
        if (soloCount_ == 0)
            for (int32_t c = 0; c < channels_; ++c) saved_->assign(c, mute_->test(c));
        if (++soloCount_ == channels_) endSolo();
    } else if (soloCount_ > 0 && --soloCount_ == 0) {
        endSolo();
    }
    // Skipped after endSolo, which zeroes the counter, so the restored mutes are not overwritten.
    if (soloCount_ > 0)
        for (int32_t c = 0; c < channels_; ++c) mute_->assign(c, !solo_->test(c));
}
