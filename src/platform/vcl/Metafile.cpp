#include "Metafile.h"

#include <algorithm>

namespace vcl {

VCL_DEFINE_GRAPHIC_CLASS(TMetafile, TGraphic)

void TMetafile::Assign(const rtl::TPersistent* source) {
  if (!source) {
    FWidth = FHeight = 0;
    Changed(this);
    return;
  }
  if (auto* m = dynamic_cast<const TMetafile*>(source)) {
    FWidth = m->FWidth;
    FHeight = m->FHeight;
    Changed(this);
    return;
  }
  TGraphic::Assign(source);
}

void TMetafile::LoadFromStream(rtl::TStream&) {
  throw EInvalidGraphic("Windows metafile pictures (.emf, .wmf) cannot be read on this system");
}

void TMetafile::SaveToStream(rtl::TStream&) {
  throw EInvalidGraphic("A metafile without a picture cannot be saved");
}

void TMetafile::SetWidth(int value) {
  FWidth = std::max(value, 0);
  Changed(this);
}

void TMetafile::SetHeight(int value) {
  FHeight = std::max(value, 0);
  Changed(this);
}

void TMetafile::Draw(TCanvas&, const TRect&) {}

}  // namespace vcl
