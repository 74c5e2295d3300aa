#pragma once
// The viewer's own pictures: tool-button pictures and the hand cursors, drawn from the SVG
// files of resources/viewer.
#include <QCursor>
#include <QIcon>
#include <QSize>
#include <QString>

namespace viewer {

// A tool button's picture "name" (resources/viewer/buttons/<name>.svg) for one mode, at 54 by
// 40 pixels: the normal picture, a lighter one under the pointer (Active) and a grey one of
// `disabledSize` for a disabled button. An unknown name gives an empty picture.
QPixmap ButtonPicture(const QString& name, QIcon::Mode mode, QSize disabledSize = QSize(54, 40));
// A picture of the resources at the given size (transparent where the drawing is empty).
QPixmap RenderPicture(const QString& resource, QSize size);
// A cursor from resources/viewer/cursors/<name>.svg, 32 by 32 with the hot spot in the middle.
QCursor ResourceCursor(const QString& name);

}  // namespace viewer
