/*
 * Defines the three view interfaces' virtual destructors out of line, as defaulted.
 */
#include "VM_Views.h"

namespace viewer {

IVM_ImageView::~IVM_ImageView() = default;
IVM_ZoomSlider::~IVM_ZoomSlider() = default;
IVM_BrowserPreview::~IVM_BrowserPreview() = default;

}  // namespace viewer
