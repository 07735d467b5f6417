#pragma once
// Mixer sets: which channels of a device a mixer window shows. A set is a named list of
// folders; each folder stands for a consecutive run of the device's channels and holds one
// flag word per channel (bit 0: visible). Folders of a set map their entries to device
// channels in order: entry e of folder f is channel e + the sizes of folders 0..f-1.
//
// Archive forms (32-bit integers in the archive's byte order, strings in the stream's form):
// folder: count, flags, count entry words, name; set: ten header integers, name, then
// header[0] folders one after the other.

#include <cstdint>
#include "framework/core/array.h"
#include "framework/core/string.h"

class PMixerSetFolder : public CmObject {
    CM_DECLARE_CLASS(PMixerSetFolder, CmObject)
public:
    static constexpr uint32_t kVisible = 1;

    // Made by class name: empty name, no entries.
    PMixerSetFolder();
    // count entries, each word 1.
    PMixerSetFolder(int32_t count, const char* name);
    PMixerSetFolder(const PMixerSetFolder& other);
    PMixerSetFolder& operator=(const PMixerSetFolder&) = delete;
    ~PMixerSetFolder() override;

    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;

    int32_t getCount() const { return count_; }
    // Growing past the capacity keeps the old words and adds words of 1; shrinking keeps
    // the words for a later growth. False when the memory for a growth cannot be had.
    bool setCount(int32_t n);
    bool testEntry(int32_t index, uint32_t mask) const;
    void setEntryBits(int32_t index, uint32_t mask, bool on);
    void setSwitchedOn(bool on);
    bool isSwitchedOn() const { return (flags_ & 1) != 0; }
    uint32_t flags() const { return flags_; }
    const CmString& name() const { return name_; }

private:
    CmString name_;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    uint32_t flags_ = 0;
    uint32_t* entries_ = nullptr;
};

class PMixerSet : public FShared {
    CM_DECLARE_CLASS(PMixerSet, FShared)
public:
    static constexpr int32_t kHeaderWords = 10;

    // "Default" without a name.
    explicit PMixerSet(const char* name = nullptr);
    PMixerSet(const PMixerSet& other);
    PMixerSet& operator=(const PMixerSet&) = delete;
    ~PMixerSet() override;

    // Reading empties the set first. A count or string the stream cannot hold fails the read.
    bool read(FArchive& archive) override;
    bool write(FArchive& archive) override;

    int32_t getFolderCount() const { return header_[0]; }
    int32_t getFolderSize(int32_t folder) const;
    void setFolderSize(int32_t folder, int32_t n);
    const char* getName() const { return name_.text(); }
    void setName(const char* name) { name_.assign(name != nullptr ? name : ""); }
    bool addFolder(int32_t count, const char* name);
    PMixerSetFolder* folder(int32_t index) const;
    bool isChannelVisible(int32_t folder, int32_t entry) const;
    void setChannelVisible(int32_t folder, int32_t entry, bool on);
    void setFolderSwitchedOn(int32_t folder, bool on);
    int32_t countVisibleChannels() const;
    // The device channel of a folder's entry.
    int32_t channelOf(int32_t folder, int32_t entry) const;
    int32_t header(int32_t index) const { return header_[index]; }

private:
    void clearFolders();

    int32_t header_[kHeaderWords] = {0, 40, 100, 200, 400, 0, 0, 0, 0, 0};
    CmString name_;
    CmArray folders_;   // owns
};
