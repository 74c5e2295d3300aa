#include "effects/Shape.h"

namespace effects {

TShapePoints::TShapePoints() {
  FOffset = 2;
  SetShapeType(stTriangle0);
}

void TShapePoints::SetShapeType(TShapeType value) {
  FShapeType = value;
  Update(value);
}

void TShapePoints::Update(TShapeType AShapeType) {
  int L = FRange.Left, T = FRange.Top, W = FRange.Width, H = FRange.Height;
  if (2 * FOffset < W) {
    L -= FOffset;
    W -= FOffset;
  }
  if (2 * FOffset < H) {
    T -= FOffset;
    H -= FOffset;
  }
  switch (AShapeType) {
    case stTriangle0:
      FPoints = {{L + W / 2, T}, {L + W, T + H}, {L, T + H}};
      break;
    case stTriangle1:
      FPoints = {{L, T}, {L + W, T + H / 2}, {L, T + H}};
      break;
    case stTriangle2:
      FPoints = {{L, T}, {L + W / 2, T + H}, {L + W, T}};
      break;
    case stTriangle3:
      FPoints = {{L + W, T}, {L + W, T + H}, {L, T + H / 2}};
      break;
    case stRhomb:
      FPoints = {{L, T + H / 2}, {L + W / 2, T + H}, {L + W, T + H / 2}, {L + W / 2, T}};
      break;
    case stCross: {
      const int a = W / 3, b = H / 3;
      FPoints = {{L, T + b},         {L + a, T + b}, {L + a, T},         {L + W - a, T},
                 {L + W - a, T + b}, {L + W, T + b}, {L + W, T + H - b}, {L + W - a, T + H - b},
                 {L + W - a, T + H}, {L + a, T + H}, {L + a, T + H - b}, {L, T + H - b}};
      break;
    }
    default:
      break;  // an unknown shape keeps the points it had
  }
}

}  // namespace effects
