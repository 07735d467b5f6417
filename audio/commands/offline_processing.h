#pragma once
// Offline processing of the audio selected in the front window: the sample ranges of the
// selected audio events or pool segments are gathered as ASegInfo items, overlapping ranges
// of one file merged, every range backed up into a file of its own and handed to the
// processing hook; the whole run is then undone and redone by exchanging the ranges' data
// with their backups. Main thread only; the device outputs are suspended around processing
// and undo, and the engine releases its files before an undo.

#include <cstdint>

#include "framework/core/object.h"
#include "song/model/classic_geometry.h"

class CmArray;
struct AudioFileRecord;
struct AudioSegment;
struct ChildWindow;
struct DevicePath;
struct TrackRecord;

constexpr int16_t kTextNoAudioSelected = 20766;
constexpr int16_t kTextBackupSuffix = 20876;
constexpr int16_t kTextRedoingProcess = 20887;
constexpr int16_t kTextUndoingProcess = 20888;
constexpr int16_t kTextBackupNotOpened = 20889;
constexpr int16_t kTextNoProcessBackup = 20974;
constexpr int16_t kTextProcessUndo = 20997;
constexpr int16_t kOfflineUndoKind = 7;       // content kind of the undo clipboard
constexpr int16_t kWindowProcessCommand = 31511;

// One range of one audio file.
class ASegInfo : public CmObject {
    CM_DECLARE_CLASS(ASegInfo, CmObject)
public:
    ASegInfo();
    ASegInfo(AudioSegment* segment, TrackRecord* part);
    ASegInfo(const ASegInfo& other);
    // Deletes the backup file and releases its path when the item has one.
    ~ASegInfo() override;
    int32_t compare(const CmObject* other) const override;

    int32_t getStart() const { return first; }
    int32_t getEnd() const { return end; }
    void setStart(int32_t frame) { first = frame; }
    void setEnd(int32_t frame) { end = frame; }
    AudioFileRecord* getFile() const;
    AudioSegment* getSegment() const { return segment; }
    void setBackup(DevicePath* path) { backup = path; }

    AudioSegment* segment = nullptr;
    TrackRecord* part = nullptr;      // the audio part, null outside an arrangement
    DevicePath* backup = nullptr;
    int32_t end = 0;                  // exclusive
    int32_t first = 0;
    int32_t length_change = 0;        // frames the processing added to the range
};

// The order compare gives: 1 by first frame; 0 items of one file by end frame, items of
// different files equal.
extern int16_t aseg_compare_mode;

// The processing hook: it changes the range through the path it is given and answers 1 (same
// length), the new length in frames (2 or more), 0 (stop) or -1 (failed: restore and stop).
using OfflineProcessHook = int16_t (*)(int16_t operation, DevicePath* path, int16_t one, int32_t first,
                                       int32_t frames, ASegInfo* item, AudioFileRecord* file);
// What the run asks of the windows above the audio data (stand-ins: no rectangles, nothing
// selected in the event window and the tempo editor, nothing redrawn).
struct OfflineLinks {
    OfflineProcessHook process = [](int16_t, DevicePath*, int16_t, int32_t, int32_t, ASegInfo*, AudioFileRecord*) {
        return int16_t{-1};
    };
    // The part's rectangle on the screen: 1, or 0 when it is not shown.
    int16_t (*part_rect)(TrackRecord* part, ClassicRect* rect) = [](TrackRecord*, ClassicRect*) { return int16_t{0}; };
    // The audio event window's selected events, added as items, their union noted in rect.
    void (*gather_event_window)(ChildWindow* window, CmArray* list, ClassicRect* rect, bool* noted) =
        [](ChildWindow*, CmArray*, ClassicRect*, bool*) {};
    // The segment of the audio event the tempo track editor shows, or null.
    AudioSegment* (*tempo_editor_segment)(ChildWindow* window) = [](ChildWindow*) {
        return static_cast<AudioSegment*>(nullptr);
    };
    // The pool window's Edit menu after its edits were committed.
    void (*set_pool_edit_menu)(ChildWindow* window) = [](ChildWindow*) {};
    // The window's class name when it is a framework window, else null.
    const char* (*framework_class_name)(ChildWindow* window) = [](ChildWindow*) {
        return static_cast<const char*>(nullptr);
    };
};
extern OfflineLinks offline_links;
void reset_offline_links();

// Made at start-up (the undo list) and destroyed at exit.
void create_offline_undo_list();
void destroy_offline_undo_list();
CmArray* offline_undo_list();
int16_t offline_undo_toggle();

void process_selection(int16_t operation);
void merge_ranges(CmArray* list);
void process_ranges(int16_t operation, CmArray* list);
ASegInfo* make_backup(ASegInfo* item, bool first_of_run);
int16_t make_backup_file(ASegInfo* item);
int16_t exchange_with_backup(ASegInfo* backup, int16_t toggle);
int16_t undo_offline_processing();
int16_t has_offline_undo();
void clear_offline_undo();
int16_t framework_window_undo(ChildWindow* window);
void offline_window_closed(ChildWindow* window);
// The mixer windows' own undo: the mixer keeps no undo, so nothing happens.
void mixer_undo();
