#pragma once
// GView: a view that shows one model object and hears its changes, with layers: transparent
// overlays over its whole area, marked with ids, shown and hidden by id or by an observable
// value whose tag is the layer's id.

#include <cstdint>
#include "framework/core/linked_list.h"
#include "framework/ui/views/view.h"

class FShared;

// An overlay of a GView: stretches with its parent; showing draws it at once over what is on
// the screen, hiding redraws the parent under it.
class GViewLayer : public UView {
    CM_DECLARE_CLASS(GViewLayer, UView)
public:
    // Id 0, empty (class factory).
    GViewLayer();
    GViewLayer(const URect& frame, int id, bool visible);

    int32_t getId() const { return id_; }
    void show() override;
    void hide() override;

private:
    int32_t id_ = 0;
};

class GView : public UView {
    CM_DECLARE_CLASS(GView, UView)
public:
    // Empty and hidden, no model (class factory).
    GView();
    // Shown, with the frame and no name, showing the model (null allowed).
    GView(const URect& frame, FShared* model);
    // A copy shows the same model with its own reference and has no layers.
    GView(const GView& other);
    ~GView() override;

    // A value whose tag is a layer's id shows or hides that layer; anything else goes on.
    void update(CmObject* subject, int32_t code) override;
    int32_t handleMessage(FMessage& message) override;
    // Not retained.
    virtual FShared* getModel() const { return model_; }
    // Leaves the old model's dependents and releases it; retains and depends on the new one.
    virtual void setModel(FShared* model);
    // Appends to the layers and adds as a subview (taking over the caller's reference).
    virtual bool addLayer(GViewLayer* layer);
    // The first layer added with the id; null when none.
    virtual GViewLayer* findLayer(int32_t id) const;
    virtual bool removeLayer(GViewLayer* layer);
    virtual bool removeLayerById(int32_t id);
    virtual bool showLayer(int32_t id);
    virtual bool hideLayer(int32_t id);

    bool isLayerShown(int32_t id) const;
    bool hasShownLayer() const;

private:
    FShared* model_ = nullptr;       // counted; the view is its dependent
    CmLinkedList* layers_ = nullptr;  // plain references; the subviews own the layers
};
