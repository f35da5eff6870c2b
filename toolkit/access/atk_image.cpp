// AtkImage for pictures: the description (the node's name), size and position.
#include "toolkit/access/atk_objects.h"

namespace toolkit::access::atk {

namespace {

// The text lives in the object's name slot, so the next name query rewrites what this pointer
// leads to.
const gchar* imageDescription(AtkImage* image) { return objectName(ATK_OBJECT(image)); }

void imageSize(AtkImage* image, gint* width, gint* height) {
    gint x = 0, y = 0;
    // The position is dropped; window coordinates need neither the bridge's origin nor the
    // parent's extents.
    componentExtents(ATK_COMPONENT(image), &x, &y, width, height, ATK_XY_WINDOW);
}

void imagePosition(AtkImage* image, gint* x, gint* y, AtkCoordType type) {
    // componentExtents() skips null outputs, so no size is asked for.
    componentExtents(ATK_COMPONENT(image), x, y, nullptr, nullptr, type);
}

}  // namespace

void imageInit(AtkImageIface* iface) {
    iface->get_image_description = imageDescription;
    iface->get_image_size = imageSize;
    iface->get_image_position = imagePosition;
}

}  // namespace toolkit::access::atk
