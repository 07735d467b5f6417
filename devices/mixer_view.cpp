/*
 * Keeps a scrolling row of channel strips in step with a device or with a mixer set. Notifications
 * drive it: PMixerView::update() adds or removes single strips, while PMixerSetView::update()
 * rebuilds the whole row. Both go through addStrip() and removeStrip(), which maintain the list of
 * shown channels, the row of strip views and the dependency on each channel together. A view
 * without a row takes no strips.
 */
#include "devices/mixer_view.h"

#include "devices/channel.h"
#include "devices/channel_browser.h"
#include "devices/device.h"
#include "devices/mixer_set.h"
#include "framework/core/class_registry.h"
#include "framework/ui/views/row_column.h"
#include "framework/ui/views/scroll_view.h"

CM_DEFINE_CLASS(PMixerView, 0);
CM_DEFINE_CLASS(PMixerSetView, 0);

namespace {

constexpr int kScrollBars = 5;

// Search test for findSubview(); the class is checked before the cast because the row may hold
// other views.
bool isStripOf(UView* view, void* channel)
{
    return view->isKindOf("PChannelView") && static_cast<PChannelView*>(view)->getChannel() == channel;
}

}  // namespace

PMixerView::PMixerView() = default;

PMixerView::PMixerView(const URect& frame, PDevice* device) : UView(frame, nullptr), device_(device)
{
    if (device_ != nullptr) device_->addDependent(this);
    const URect size = getFrameSize();
    strips_ = new URowColumn(size, 0);
    scroller_ = new UScrollView(size, kScrollBars, strips_);
    scroller_->setScrollUnits(kScrollUnit, scroller_->getVerticalUnit());
    scroller_->setSizing(int16_t(kKeepLeft | kKeepTop | kFollowRight | kFollowBottom));
    addSubview(scroller_);
}

// The copy gets no device, row or shown channels, so it is nobody's dependent through this class
// and its destructor has nothing to undo.
PMixerView::PMixerView(const PMixerView& other) : UView(other) {}

PMixerView::~PMixerView()
{
    // The device is still called here, so it must outlive the view.
    if (device_ == nullptr) return;
    for (int32_t i = 0; i < device_->getChannelCount(); ++i)
        if (PChannel* c = device_->getChannel(i)) c->removeDependent(this);
    device_->removeDependent(this);
}

void PMixerView::layoutChanged() {}

UView* PMixerView::stripView(PChannel*) { return nullptr; }

void PMixerView::update(CmObject* subject, int32_t code)
{
    if (subject == nullptr || device_ == nullptr) return;
    if (subject == device_) {
        for (int32_t i = 0; i < device_->getChannelCount(); ++i) {
            PChannel* c = device_->getChannel(i);
            // Channels already listed are skipped, so a repeated notice from the device adds no
            // second strip.
            if (c != nullptr && !shown_.containsPtr(c)) addStrip(c, i);
        }
        layoutChanged();
    } else if (code == 2 && subject->isKindOf("PChannel")) {
        removeStrip(static_cast<PChannel*>(subject));
        layoutChanged();
    }
}

bool PMixerView::addStrip(PChannel* channel, int32_t position)
{
    if (channel == nullptr || strips_ == nullptr) return false;
    // Registering and listing come before the strip is made, so a channel without a strip view is
    // listed too and update() does not try it again.
    channel->addDependent(this);
    if (position > 0 && position < shown_.count()) shown_.insertAt(position, channel);
    else shown_.append(channel);
    UView* strip = stripView(channel);
    if (strip == nullptr) return false;
    strips_->insertSubviewAt(strip, shown_.indexOfEqual(channel));
    strips_->layout();
    return true;
}

bool PMixerView::removeStrip(PChannel* channel)
{
    if (channel == nullptr || strips_ == nullptr) return false;
    // The dependency and the list entry go first, so they are gone even when the row is empty or
    // holds no strip for the channel.
    channel->removeDependent(this);
    shown_.removeEqual(channel);
    if (strips_->subviewCount() == 0) return false;
    if (UView* strip = strips_->findSubview(&isStripOf, channel)) {
        strips_->removeSubview(strip);
        strip->release();
    }
    return true;
}

// Ends because removeStrip() takes the channel off the list even if it has no strip. That needs a
// row, and without one addStrip() lists nothing.
void PMixerView::removeAllStrips()
{
    while (auto* c = static_cast<PChannel*>(shown_.first())) removeStrip(c);
}

PMixerSetView::PMixerSetView() = default;

PMixerSetView::PMixerSetView(const URect& frame, PDevice* device, PMixerSet* set) : PMixerView(frame, device), set_(set)
{
    build();
}

PMixerSetView::PMixerSetView(const PMixerSetView& other) : PMixerView(other), set_(other.set_) {}

PChannel* PMixerSetView::getFolderChannel(int32_t folder, int32_t entry, int32_t, int32_t& index, bool&)
{
    if (set_ == nullptr || device() == nullptr) return nullptr;
    // The index is set even when the device has no such channel. The last argument stays
    // untouched, so build() gets one channel per entry.
    index = set_->channelOf(folder, entry);
    return device()->getChannel(index);
}

void PMixerSetView::update(CmObject* subject, int32_t)
{
    if (subject != nullptr && subject->isKindOf("PMixerSet")) set_ = static_cast<PMixerSet*>(subject);
    build();
}

void PMixerSetView::build()
{
    if (strips() == nullptr) return;
    // addStrip() lays out the row after each insertion; suspending that leaves one layout for the
    // end.
    strips()->setLayoutSuspended(true);
    removeAllStrips();
    int32_t counter = 0;
    for (int32_t f = 0; set_ != nullptr && f < set_->getFolderCount(); ++f) {
        for (int32_t i = 0; i < set_->getFolderSize(f); ++i) {
            if (!set_->isChannelVisible(f, i)) continue;
            bool more = true;
            for (int32_t k = 0; more; ++k) {
                // Cleared before each call, so an override must set it again for every further
                // channel; a null channel ends the entry whatever it says.
                more = false;
                int32_t index = -1;
                PChannel* c = getFolderChannel(f, i, k, index, more);
                if (c == nullptr) break;
                // The counter equals the number of channels listed so far, so each one is appended
                // in folder order.
                addStrip(c, counter++);
            }
        }
    }
    strips()->setLayoutSuspended(false);
    strips()->layout();
    layoutChanged();
}
