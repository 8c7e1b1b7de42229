/*
 * Loads the application icon from its bundled scalable image, either as an icon or as a pixmap
 * drawn at a given size and screen scale.
 */
#include "companion/VLApplicationIcon.h"

#include <QImageReader>

QIcon VLApplicationIcon::icon()
{
    return QIcon(resourcePath);
}

QPixmap VLApplicationIcon::pixmap(const QSize &size, double scale)
{
    QImageReader reader(resourcePath);
    reader.setScaledSize(size * scale);
    QPixmap icon = QPixmap::fromImage(reader.read());
    icon.setDevicePixelRatio(scale);
    return icon;
}
