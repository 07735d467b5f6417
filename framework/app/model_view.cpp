/*
 * Ties a view to one observed model and to overlay layers that can be switched by id. A layer is
 * kept twice, in a plain list that serves lookup and among the subviews that own it, so adding and
 * removing must change both. Switching comes through the id calls or through update, and ends in
 * the layer's own show or hide. Those set the flag first, then the window attachment, and repaint
 * last.
 */
#include "framework/app/model_view.h"

#include <new>
#include "framework/core/class_registry.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/values/value.h"

CM_DEFINE_CLASS(GViewLayer, 0);
CM_DEFINE_CLASS(GView, 0);

namespace {

// Stretches in both directions with its parent: keep left and top, follow right and bottom.
constexpr int16_t kStretchBoth = 0xF00;

}  // namespace

GViewLayer::GViewLayer() = default;

GViewLayer::GViewLayer(const URect& frame, int id, bool visible) : UView(frame, nullptr), id_(id)
{
    if (!visible)
        setFlag(kVisible, false);
    setSizing(kStretchBoth);
}

void GViewLayer::show()
{
    if (isVisible())
        return;
    setFlag(kVisible, true);
    if (!isAttached())
        return;
    UView* parent = getParent();
    attachToWindow(parent);
    // Drawn at once over what is on the screen, content and subviews, as the parent draws a
    // subview; nothing is erased first.
    URect visible;
    if (parent != nullptr && getVisibleRect(visible)) {
        // Shifts the area by the layer's origin before the parent gets it: with bounds starting at
        // (10, 20), an area of 0, 0, 50, 50 becomes 10, 20, 60, 70.
        visible.offset(getBounds().left, getBounds().top);
        parent->drawSubview(this, visible);
    }
}

void GViewLayer::hide()
{
    if (!isVisible())
        return;
    // Cleared before the repaint below, so the parent is drawn with the layer already marked
    // hidden.
    setFlag(kVisible, false);
    if (!isAttached())
        return;
    UView* parent = getParent();
    detachFromWindow(parent);
    // The parent and everything under the layer come back: refreshed, with the parent's own
    // content, which its refresh alone (subviews only) would leave erased.
    URect visible;
    if (parent == nullptr || !parent->getVisibleRect(visible) || !parent->isShown())
        return;
    UView* above = parent->getParent();
    if (above == nullptr || parent->isDeferredDraw()) {
        parent->refresh(visible);
        return;
    }
    UDrawPort port(parent);
    port.eraseRect(visible);
    // Must follow the erase: the port works on the parent itself, while the grandparent is given
    // the area shifted by the parent's origin.
    visible.offset(parent->getBounds().left, parent->getBounds().top);
    above->drawSubview(parent, visible);
}

GView::GView() = default;

GView::GView(const URect& frame, FShared* model) : UView(frame, nullptr)
{
    setModel(model);
}

GView::GView(const GView& other) : UView(other)
{
    // model_ is still null here because only the base part is copied, so this takes a fresh
    // reference and registers the copy as a dependent of its own.
    setModel(other.model_);
}

GView::~GView()
{
    setModel(nullptr);
    delete layers_;
}

void GView::update(CmObject* subject, int32_t code)
{
    if (subject != nullptr && subject->isKindOf("UValue")) {
        auto* value = static_cast<UValue*>(subject);
        // The tag picks the layer and the value the state: tag 7 with value 0 hides layer 7.
        // Without a matching layer the change goes on to the base.
        if (GViewLayer* layer = findLayer(value->getTag())) {
            if (value->getValue() != 0)
                layer->show();
            else
                layer->hide();
            return;
        }
    }
    CmObject::update(subject, code);
}

int32_t GView::handleMessage(FMessage&)
{
    return 0;
}

void GView::setModel(FShared* model)
{
    if (model == model_)
        return;  // kept: never released before being retained again
    if (model_ != nullptr) {
        // Unregistered before the release, which may destroy the model.
        model_->removeDependent(this);
        model_->release();
    }
    model_ = model;
    if (model_ != nullptr) {
        model_->addRef();
        model_->addDependent(this);
    }
}

bool GView::addLayer(GViewLayer* layer)
{
    if (layers_ == nullptr)
        layers_ = new (std::nothrow) CmLinkedList;
    if (layers_ != nullptr && layer != nullptr)
        layers_->add(layer);
    const bool added = addSubview(layer);
    // Undoes the list entry when the subview was refused, so that lookup never finds a layer the
    // view does not own.
    if (!added && layers_ != nullptr)
        layers_->remove(layer);
    return added;
}

GViewLayer* GView::findLayer(int32_t id) const
{
    if (layers_ == nullptr)
        return nullptr;
    CmIteratorRef it(layers_->makeIterator());
    while (it && !it->isDone()) {
        auto* layer = static_cast<GViewLayer*>(it->next());
        if (layer->getId() == id)
            return layer;
    }
    return nullptr;
}

bool GView::removeLayer(GViewLayer* layer)
{
    // Leaves the list first, since dropping the subview may free the layer and the list holds no
    // reference of its own.
    if (layers_ != nullptr)
        layers_->remove(layer);
    return removeSubview(layer);
}

bool GView::removeLayerById(int32_t id)
{
    GViewLayer* layer = findLayer(id);
    if (layer == nullptr)
        return false;
    layers_->remove(layer);
    return removeSubview(layer);
}

bool GView::showLayer(int32_t id)
{
    GViewLayer* layer = findLayer(id);
    if (layer == nullptr)
        return false;
    layer->show();
    return true;
}

bool GView::hideLayer(int32_t id)
{
    GViewLayer* layer = findLayer(id);
    if (layer == nullptr)
        return false;
    layer->hide();
    return true;
}

bool GView::isLayerShown(int32_t id) const
{
    const GViewLayer* layer = findLayer(id);
    return layer != nullptr && layer->isShown();
}

bool GView::hasShownLayer() const
{
    if (layers_ == nullptr)
        return false;
    CmIteratorRef it(layers_->makeIterator());
    while (it && !it->isDone())
        if (static_cast<UView*>(it->next())->isShown())
            return true;
    return false;
}
