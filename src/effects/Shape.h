#pragma once
// Corner points of the polygon cells (triangles, rhomb, cross) fitted into a rectangle.
#include <vector>

#include "rtl/Classes.h"
#include "rtl/Types.h"

namespace effects {

using rtl::TPoint;

struct TRange {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  friend constexpr bool operator==(const TRange&, const TRange&) = default;
};

constexpr TRange MakeRange(int Left, int Top, int Width, int Height) { return {Left, Top, Width, Height}; }

enum TShapeType { stTriangle0, stTriangle1, stTriangle2, stTriangle3, stRhomb, stCross };

using TPoints = std::vector<TPoint>;

class TShapePoints : public rtl::TObject {
public:
  TShapePoints();
  const char* ClassName() const override { return "TShapePoints"; }

  int Offset() const { return FOffset; }
  void SetOffset(int value) { FOffset = value; }
  const TPoints& Points() const { return FPoints; }
  // A plain write: the points are rebuilt by the next SetShapeType or Update.
  const TRange& Range() const { return FRange; }
  void SetRange(const TRange& value) { FRange = value; }
  TShapeType ShapeType() const { return FShapeType; }
  void SetShapeType(TShapeType value);

  // Rebuilds Points for the shape inside Range. The margin moves the shape Offset pixels left and
  // up and makes it Offset smaller, on an axis only where the range is wider than 2 * Offset.
  virtual void Update(TShapeType AShapeType);

private:
  int FOffset = 2;
  TPoints FPoints;
  TRange FRange;
  TShapeType FShapeType = stTriangle0;
};

}  // namespace effects
